// Saving one sample of the table as a FLAC file (-f flac): the ripper's
// counterpart of save_sample for the format the full-screen program does
// not offer. It reports on the status line as save_sample does.
#pragma once
#include <cstdint>
#include <string>

// Writes entry `index` into output_dir under its file name (as save_sample
// picks it), with existing_files, `name` and `module_name` (UTF-8) in its
// metadata. 0 when the file was written whole, 1 when not; saved_file_bytes
// holds the file's size after a save.
uint16_t save_flac_sample(uint16_t index, const std::string& name, const std::string& module_name);
