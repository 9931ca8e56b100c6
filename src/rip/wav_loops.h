// The loop points of a looping sample in its WAV file: a "smpl" chunk
// after the data, which samplers and editors read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modules/sample_table.h"
#include "platform/platform.h"

constexpr uint32_t SMPL_CHUNK_BYTES = RIFF_SMPL_CHUNK_BYTES;  // tag, size, one loop

// The loop as the chunk states it: the first sample and the last sample
// played (inclusive), the end cut to the sample's length. False when the
// entry does not loop or its loop holds no sample of the data.
bool wav_loop_points(const SampleEntry& entry, uint32_t& first, uint32_t& last);

// The whole chunk with its tag and size, for a sample at `rate` Hz.
std::vector<uint8_t> smpl_chunk(uint32_t rate, uint32_t first, uint32_t last);

// Makes the next whole file that saving finishes get the chunks of
// `entry` before it takes its name (wav_metadata_chunks: the pad byte of
// odd-sized data, "smpl" when it loops, "LIST" with `name` and
// `module_name`, UTF-8), with the RIFF size counting them. Until
// prepare_wav_loop_chunk_done, which ends it. When adding the chunks fails,
// the save fails and wav_loop_chunk_error says why.
void prepare_wav_loop_chunk(const SampleEntry& entry, const std::string& name = "",
                            const std::string& module_name = "");
void prepare_wav_loop_chunk_done();
std::string wav_loop_chunk_error();
