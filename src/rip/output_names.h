// Where the ripper puts the files: the folder of a module and the names of
// its samples.
#pragma once
#include <cstdint>
#include <string>

#include "modules/sample_table.h"

// A file name that stays inside the output folder: not empty, not "." or
// "..", without a separator or a control code.
bool is_safe_file_name(const char* file_name, size_t size);

// Why a name is not safe, for the error ("is empty", "would leave the
// output folder", ...); empty when it is safe.
std::string file_name_problem(const char* file_name, size_t size);

// The usual extension of a save format: ".RAW", ".S3I", ".FSM", ".DSF",
// ".WAV", ".VOC".
const char* format_extension(uint8_t format);

// The entry's file name with the format's extension, as a DOS name: a name
// that has an extension gets the format's instead, the part before it is cut
// to eight characters, and a name already ending in the extension (in any
// case) stays as it is. The extension is in lower case for a name that has
// lower-case letters and no capitals.
void add_format_extension(char (&file_name)[sizeof(SampleEntry::file_name)], uint8_t format);
// The same for a name whose extension starts at `dot_at` (-1: the name has
// none, whatever dots it holds).
void add_format_extension_at(char (&file_name)[sizeof(SampleEntry::file_name)], uint8_t format, int dot_at);

// The name a sample gets when its own is taken in this run: "~" and the
// number take the place of the end of the name before its extension, so
// that an 8.3 name stays 8.3 (FC1.SMP gives FC1~1.SMP, MYSONG00 gives
// MYSONG~1, and MYSONG~12 is MYSON~12). The result has at most 12
// characters; a name longer than 8.3 loses the end of its extension.
void numbered_file_name(char (&file_name)[sizeof(SampleEntry::file_name)], unsigned number);

// Drops the blanks at the end of a name, as DOS does when it makes a file.
void drop_trailing_blanks(char (&file_name)[sizeof(SampleEntry::file_name)]);

// The folder of a module's samples under --folder-per-module: its file
// name (without folders) with every '.' made '_', so that SONG.MOD gives
// SONG_MOD and never meets the module file itself, and every byte of an
// unsafe character (a control, a bidirectional control, a byte that is not
// UTF-8: is_unsafe_character) made '_' as well.
std::string module_folder_name(const std::string& module_path);

// A relative folder path made of names from outside (a folder found by -r,
// an archive's member path once safe_member_path has made it relative) with
// every byte of an unsafe character made '_', as module_folder_name does.
std::string safe_folder_path(const std::string& path);

// A folder path ending in exactly one '/', as output_dir wants it.
std::string folder_with_separator(const std::string& folder);
