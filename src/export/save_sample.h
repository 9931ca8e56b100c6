// Saving one sample of the table to its own file, and the two conversions
// the data goes through on the way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/sample_table.h"
#include "platform/platform.h"

struct SampleMetadata;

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

// Where the bytes of an entry lie: the open file that holds them at its
// file_offset (the module file, or the module's decoded image for an entry
// in_image) and that file's length as the load found it (-1 when it could
// not be read; the copy then reports the reason).
struct SampleSource {
    FileHandle file = NO_FILE;
    int64_t length = -1;
};

// How a sample is saved.
struct SaveOptions {
    uint8_t format = SAVE_RAW;       // a SaveFormat
    uint8_t signed_output = 0;       // 1: the data is saved signed
    // 16-bit data is saved signed unless this is 1 and the format can hold
    // unsigned 16-bit data (raw, ST3).
    uint8_t unsigned_16_output = 0;
    // The folder the file goes into, ending in the path separator: the file
    // name is appended to it directly.
    std::string folder;
    // What becomes of a file that already has the sample's name.
    ExistingFile existing = ExistingFile::replace;
    // A WAV file of a looping sample carries its loop in a "smpl" chunk
    // after the data, with the RIFF size counting it.
    bool wav_loop = false;
    // With wav_loop: all that the WAV file states about the sample besides
    // its data, written behind it in place of the bare loop chunk
    // (wav_metadata_chunks: the pad byte, "smpl" with every loop, "LIST"
    // with the names), the RIFF size counting it. May be null.
    const SampleMetadata* wav_metadata = nullptr;
    // Called once the header is written, before the data is copied (the
    // program shows what it saves then); may be null.
    void (*writing)(const SampleEntry& entry, uint8_t format) = nullptr;
};

enum class SaveKind : uint8_t {
    saved,
    refused_empty,         // the entry holds no bytes
    refused_header,        // the format's header cannot describe the data
    refused_short_module,  // the module does not hold all of the sample's bytes
    refused_loop,          // the WAV file would be too long for its loop chunk
    kept_existing,         // a file of the name exists (or appeared) and is kept
    cannot_open,           // the file could not be made
    cannot_write,          // a write, or putting the file under its name, failed
    module_ends_early,     // the module ended before the sample's last byte
    module_unreadable,     // reading the module failed
};

// What a save did. A failed file is removed, unless it went into a device,
// which keeps what was written.
struct SaveResult {
    SaveKind kind = SaveKind::saved;
    int error = 0;              // the host's error number of the failed call
    std::string reason;         // its text ("No space left on device")
    std::string path;           // the whole host path of the file
    uint64_t bytes = 0;         // the file's bytes once saved (0 for a device)
    bool removed = true;        // a failed file is gone
    const char* refusal = nullptr;  // refused_header: why, as the header check says
    int64_t module_length = -1;     // refused_short_module: where the module ends
};

// Writes `entry` from `source` into options.folder under its file_name
// (nothing appended), in options.format, its data converted to the signs
// the options ask for. The module must hold all of the sample's bytes, or
// the save is refused before any file is made. The file appears under its
// name only whole (dos_create_whole). Tells nothing to the user: the result
// says what happened.
SaveResult save_entry(const SampleEntry& entry, const SampleSource& source, const SaveOptions& options);

// The text of a refusal (the refused_ kinds), as the status line shows it:
// "Not Saving: No sample bytes..whats the point?", "Sample 3 needs 4,000
// bytes at offset 1,084; the module ends at 2,000" for `entry`, entry
// `index` of its table.
std::string save_refusal_text(const SaveResult& result, const SampleEntry& entry, uint16_t index);

// The words around the path of a failure that names its file: "Couldn't
// open " and " for output.", or "Couldn't write " and ": <reason>
// (removed)" with the reason cut to `reason_chars` characters.
struct SavePathMessage {
    std::string lead;
    std::string tail;
};
SavePathMessage save_path_message(const SaveResult& result, size_t reason_chars);

// A file name of 12 code page 437 characters, each of which can take up to
// three bytes on the host, and its NUL.
constexpr size_t SAMPLE_HOST_NAME_SIZE = 3 * 12 + 1;
constexpr size_t SAMPLE_PATH_SIZE = 128 + SAMPLE_HOST_NAME_SIZE;
// The host path saving writes the entry to: `folder` (which ends in the
// separator; output_dir when none is given) and the file name in UTF-8,
// without the blanks at its end (DOS drops them as well).
void sample_file_path(const SampleEntry& entry, char (&path)[SAMPLE_PATH_SIZE]);
void sample_file_path(const SampleEntry& entry, const char* folder, char (&path)[SAMPLE_PATH_SIZE]);

// Replaces each byte by the 8-bit running sum of the bytes so far, starting
// from 0 (delta-coded data to plain values). count 1 to 65,534.
void delta_decode(uint8_t* bytes, uint32_t count);

// Toggles the top bit of every byte: signed 8-bit data to unsigned and back.
void flip_sign(uint8_t* bytes, uint32_t count);

// A number with its thousands set apart, as the refusals show them:
// "4,294,967,295".
std::string grouped_number(uint64_t value);
