// Saving the program's samples: an entry of the sample table, with the
// program's save settings (save_settings.h), into output_dir, told on the
// status line.
#pragma once
#include <cstdint>

#include "export/save_sample.h"
#include "modules/sample_table.h"

// Writes entry `index` of the sample table into output_dir under its
// file_name (the entry's default name when that holds blanks alone or
// nothing), in save_format, converted to signed_output. Reports on the
// status line. 0 when the file was written completely, 1 when the save was
// refused, the file could not be created, or it could not be completed.
// The module must hold all of the sample's bytes, or the save is refused
// before any file is made. An existing file or link of the name is replaced.
uint16_t save_sample(uint16_t index);

// The file name save_sample writes entry `index` under: its file_name, or
// the default name the table gave the entry when that holds blanks alone
// or nothing. The index must lie within the table.
void saved_file_name(uint16_t index, char (&file_name)[sizeof(SampleEntry::file_name)]);
