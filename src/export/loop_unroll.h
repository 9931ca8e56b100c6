// A looping sample played out for a DAW: its loop repeated as a sampler
// plays it until the sample is long enough, no loop left.
#pragma once
#include <cstdint>
#include <vector>

#include "export/riff_metadata.h"

// The frames of `own` (`channels` values a frame, interleaved) as they
// play: the frames before the loop, then the loop over and over (a
// ping-pong loop forward and back, a backward loop backwards) until there
// are at least `least_frames` and the loop has played once; the frames
// after the loop are never reached. A sample without a loop stays as it is.
std::vector<int32_t> unrolled_frames(const std::vector<int32_t>& own, uint32_t channels, const SampleLoop* loop,
                                     uint64_t least_frames);

// The loop a sampler plays of the metadata's: the sustain loop where there
// is one; nullptr for none.
const SampleLoop* played_loop_of(const SampleMetadata& metadata);
