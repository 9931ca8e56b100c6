// A sample as a FLAC file: lossless, at the sample's rate, with the RIFF
// chunks of the same sample's WAV file (as --wav-loops writes it) kept in
// APPLICATION blocks of id "riff", laid out as `flac --keep-foreign-metadata`
// keeps them, so that `flac -d --keep-foreign-metadata` gives back that
// WAV file byte for byte; and Vorbis comments TITLE, LOOPSTART, LOOPLENGTH.
#pragma once
#include "export/frame_pieces.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/riff_metadata.h"
#include "platform/platform.h"

// The sample as the writer takes it.
struct FlacSample {
    uint8_t bits = 8;          // 8 or 16
    uint8_t channels = 1;      // 1 or 2
    SampleMetadata metadata;   // rate, frames, loops, names, unity note
};

// Fills `values` (room for `frames` × channels) with the next frames, each
// value signed in the sample's width, channels interleaved; the frames it
// gave, 0 at the end, -1 when they could not be read.
using FlacFrameSource = FrameSource;

// The APPLICATION blocks' contents after their id: the RIFF header, the
// "fmt " chunk, the "data" chunk's header, then each chunk after the data.
std::vector<std::vector<uint8_t>> flac_riff_blocks(const FlacSample& sample);

// Encodes every frame of `sample` from `source` into `file`, which must be
// seekable (the stream's header is completed at the end). False with the
// reason in `error` when encoding, reading or writing fails.
bool write_flac_file(FileHandle file, const FlacSample& sample, const FlacFrameSource& source, std::string& error);
