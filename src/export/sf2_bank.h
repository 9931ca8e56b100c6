// A module's samples as a SoundFont 2.01 bank: one preset a sample, each
// playing its instrument of the sample across the keyboard.
#pragma once
#include "export/frame_pieces.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/riff_metadata.h"
#include "platform/platform.h"

// The frames of one sample as signed values in its width, channels
// interleaved (as FlacFrameSource); the frames given, 0 at the end, -1
// when they could not be read.
using Sf2FrameSource = FrameSource;

struct Sf2Sample {
    SampleMetadata metadata;  // rate, frames, loops, unity note, name
    uint8_t bits = 8;         // 8 or 16: 8-bit values are widened
    uint8_t channels = 1;     // 2: a left and a right sample, linked
    uint8_t volume = 255;     // the module's, 0 to 255
    Sf2FrameSource frames;    // read once, in the order of the samples
};

// The frames a loop shorter than this is repeated to: the SoundFont's
// least loop.
constexpr uint32_t SF2_LEAST_LOOP_FRAMES = 32;
// The zero frames after each sample's data.
constexpr uint32_t SF2_GUARD_FRAMES = 46;

// A sample's data as the bank holds it (each channel alike): a ping-pong
// loop unrolled (forward, then back) into a forward loop and a loop
// shorter than SF2_LEAST_LOOP_FRAMES repeated until it is that long, the
// frames after such a loop left out; a backward loop plays forward. The
// loop a sampler plays is the sustain loop where the sample has one.
struct Sf2Layout {
    uint32_t frames = 0;       // per channel
    bool looping = false;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;     // the first frame after the loop
    uint32_t own_frames = 0;   // the sample's own frames first; the rest repeat the loop
};
Sf2Layout sf2_layout(const SampleMetadata& metadata);

// Writes the bank into `file`: `name` as its name, every sample's data
// read through its source, 16-bit, SF2_GUARD_FRAMES zero frames after
// each; a stereo sample as a left and a right sample, linked, played
// together. Each sample has an instrument of one zone (two for stereo)
// across the keyboard and a preset that plays it (program index % 128 of
// bank index / 128); its header holds its rate, the note it sounds at its
// rate and the cents to add, and its loop. False with the reason in
// `error`.
bool write_sf2_bank(FileHandle file, const std::string& name, std::vector<Sf2Sample>& samples, std::string& error);
