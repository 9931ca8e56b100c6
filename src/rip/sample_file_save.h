// Saving one sample in a format of the ripper's own (-f flac, -f aiff) or
// from its unrolled frames: the ripper's counterpart of save_entry for the
// files the full-screen program does not make.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "export/riff_metadata.h"
#include "export/save_sample.h"
#include "modules/sample_table.h"

// Writes `entry`, its bytes in `source`, into options.folder under its
// file_name (nothing appended) in `format` (RIP_FLAC, RIP_AIFF, or a WAV
// file for any other), with options.existing, and `metadata` (its loops,
// tuning and names) in the file. With `unroll_seconds` above 0 the
// sample's loop is played out until the sample lasts at least that long,
// and the file has no loop (unrolled_frames). The file appears under its
// name only whole; the result says what happened, as save_entry's does.
SaveResult save_sample_file(uint8_t format, const SampleEntry& entry, const SampleSource& source,
                            const SaveOptions& options, const SampleMetadata& metadata, double unroll_seconds = 0);

// The entry's frames as signed values in its width, channels interleaved,
// read from `source` (the open file that holds them at its file_offset)
// when first asked: the frames given, 0 at the end, -1 when they could not
// be read. The entry must outlive it.
std::function<int64_t(int32_t* values, uint32_t frames)> entry_frame_source(const SampleEntry& entry,
                                                                            FileHandle source);
