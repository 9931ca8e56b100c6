// A sample as an AIFF file: big-endian PCM at the sample's rate, its loops
// as MARK markers and the INST chunk's sustain and release loops, its
// unity note as the base note and detune, its name in a NAME chunk.
#pragma once
#include "export/frame_pieces.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/riff_metadata.h"
#include "platform/platform.h"

// The sample's frames as signed values in its width, channels
// interleaved; the frames given, 0 at the end, -1 when they could not be
// read (as FlacFrameSource).
using AiffFrameSource = FrameSource;

// The chunks before the sound data: FORM header, COMM, NAME (when the
// sample has a name), MARK and INST (when it loops), and the SSND chunk's
// head. The loop a format plays while the key is held is the INST sustain
// loop: the sustain loop where the sample has one (the loop then the
// release loop), else the loop. AIFF knows forward and ping-pong loops; a
// backward loop becomes a forward one. The detune is the cents by which
// to raise the base note to the pitch the file sounds (-50 to 50).
std::vector<uint8_t> aiff_header(uint8_t bits, uint8_t channels, const SampleMetadata& metadata);

// Writes the whole file of `metadata.frames` frames from `source` into
// `file`. False with the reason in `error` when reading or writing fails.
bool write_aiff_file(FileHandle file, uint8_t bits, uint8_t channels, const SampleMetadata& metadata,
                     const AiffFrameSource& source, std::string& error);
