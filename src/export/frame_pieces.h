// The frames of a sample, taken from their source a piece at a time, for
// the writers that make a file from frames (WAV, AIFF, FLAC).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Fills `values` with up to `frames` frames, channels interleaved; answers
// the frames given, 0 at the end, -1 when the module could not be read.
using FrameSource = std::function<int64_t(int32_t* values, uint32_t frames)>;

// What takes each piece: `frames` frames of `values`; false stops the
// walk (the taker has said why in the error).
using FramePieceTaker = std::function<bool(const int32_t* values, uint32_t frames)>;

// Takes all `frames` frames of `source` in pieces and hands each to
// `take`. False, with `error` set, when the source fails or ends early,
// or when `take` refuses a piece.
bool take_frame_pieces(const FrameSource& source, uint64_t frames, uint8_t channels, const FramePieceTaker& take,
                       std::string& error);
