// The file of a module's bank (-f sfz): its name beside the samples, and
// the file itself, made whole as the samples' files are.
#pragma once
#include <string>

#include "modules/sample_table.h"
#include "platform/platform.h"

// The bank's DOS name from the module's file name: up to eight characters
// of its base name (ASCII letters, digits, '-' and '_'; others become '_';
// "BANK" when none is left) and `extension` (in capitals for a name of
// capitals alone, else in small letters: ".sfz").
void bank_file_name(const std::string& module_path, const char* extension,
                    char (&file_name)[sizeof(SampleEntry::file_name)]);

// Writes `bytes` to `path` as a whole file; false with the reason in
// `error`. EEXIST when `existing` is keep and the name is taken.
bool write_whole_file(const std::string& path, const std::string& bytes, ExistingFile existing, std::string& error);
