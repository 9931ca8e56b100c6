// Saving one sample of the table to its own file, and the two conversions
// the data goes through on the way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/sample_table.h"
#include "platform/platform.h"

enum SaveFormat : uint8_t {
    SAVE_RAW = 0,
    SAVE_ST3 = 1,
    SAVE_FAR = 2,
    SAVE_XTRACKER = 3,
    SAVE_WAV = 4,
    SAVE_VOC = 5,
};
constexpr uint8_t SAVE_FORMAT_COUNT = 6;

// Shown by the side panel, behind the digit of the format's Alt key.
inline constexpr const char* save_format_names[SAVE_FORMAT_COUNT] = {
    "Raw (w/o header)", "ST3 header",     "Farandole header",
    "X-Tracker header", "WAV sound file", "VOC sound file",
};
// Shown in the save message.
inline constexpr const char* save_format_tags[SAVE_FORMAT_COUNT] = {
    "Raw", "ST3", "Frandole", "X-Tracker", "WAV", "VOC",
};
// What signed_output becomes when the format is picked with its Alt key:
// the tracker formats of Farandole and X-Tracker hold signed data.
inline constexpr uint8_t format_default_signed[SAVE_FORMAT_COUNT] = {0, 0, 1, 1, 0, 0};

// The largest piece of sample data moved at once: the size of sample_buffer.
constexpr uint32_t SAVE_CHUNK_BYTES = 65534;

// Writes entry `index` of the sample table into output_dir under its
// file_name (the entry's default name when that holds blanks alone or
// nothing), in save_format, converted to signed_output. Reports on the
// status line. 0 when the file was written completely, 1 when the save was
// refused, the file could not be created, or it could not be completed.
// The module must hold all of the sample's bytes, or the save is refused
// before any file is made. The file appears under its name only whole
// (dos_create_whole): an existing file or link of that name is replaced,
// unless existing_files says keep.
uint16_t save_sample(uint16_t index);

// What saving does with a file that already has the sample's name: the
// program replaces it; the ripper's --no-clobber keeps it.
extern ExistingFile existing_files;

// The bytes of the file the last successful save_sample made (0 when it
// went into a device).
extern uint64_t saved_file_bytes;

// The file name save_sample writes entry `index` under: its file_name, or
// the default name the table gave the entry when that holds blanks alone
// or nothing. The index must lie within the table.
void saved_file_name(uint16_t index, char (&file_name)[sizeof(SampleEntry::file_name)]);

// A file name of 12 code page 437 characters, each of which can take up to
// three bytes on the host, and its NUL.
constexpr size_t SAMPLE_HOST_NAME_SIZE = 3 * 12 + 1;
constexpr size_t SAMPLE_PATH_SIZE = 128 + SAMPLE_HOST_NAME_SIZE;
// The host path saving writes the entry to: output_dir and the file name in
// UTF-8, without the blanks at its end (DOS drops them as well).
void sample_file_path(const SampleEntry& entry, char (&path)[SAMPLE_PATH_SIZE]);

// Replaces each byte by the 8-bit running sum of the bytes so far, starting
// from 0 (delta-coded data to plain values). count 1 to 65,534.
void delta_decode(uint8_t* bytes, uint32_t count);

// Toggles the top bit of every byte: signed 8-bit data to unsigned and back.
void flip_sign(uint8_t* bytes, uint32_t count);

// A number with its thousands set apart, as the refusals show them:
// "4,294,967,295".
std::string grouped_number(uint64_t value);
