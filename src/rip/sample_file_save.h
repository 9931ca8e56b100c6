// Saving one sample of the table in a format of the ripper's own (-f flac,
// -f aiff): the ripper's counterpart of save_sample for the formats the
// full-screen program does not offer. It reports on the status line as
// save_sample does.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "modules/sample_table.h"

// Writes entry `index` into output_dir under its file name (as save_sample
// picks it) in `format` (RIP_FLAC, RIP_AIFF, or SAVE_WAV with the chunks
// of --wav-loops), with existing_files, and `name` and `module_name`
// (UTF-8) in its metadata. With `unroll_seconds` above 0 the sample's loop
// is played out until the sample lasts at least that long, and the file
// has no loop (unrolled_frames). 0 when the file was written whole, 1 when
// not; saved_file_bytes holds the file's size after a save.
uint16_t save_sample_file(uint8_t format, uint16_t index, const std::string& name, const std::string& module_name,
                          double unroll_seconds = 0);

// The entry's frames as signed values in its width, channels interleaved,
// read from where its data lies when first asked: the frames given, 0 at
// the end, -1 when they could not be read. The entry must outlive it.
std::function<int64_t(int32_t* values, uint32_t frames)> entry_frame_source(const SampleEntry& entry);
