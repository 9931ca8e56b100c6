#include "export/save_sample.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/sample_headers.h"
#include "export/save_settings.h"
#include "modules/module_loader.h"
#include "modules/sample_data.h"
#include "modules/sample_table.h"
#include "modules/user_reports.h"
#include "platform/platform.h"

ExistingFile existing_files = ExistingFile::replace;
uint64_t saved_file_bytes = 0;

namespace {

constexpr int STATUS_TEXT_COLUMNS = STATUS_MESSAGE_SIZE - 1;
// "Done." follows the save message on the same line.
constexpr int DONE_COLUMNS = 5;
// A reason from the file services is cut to this, so the path keeps room.
constexpr size_t REASON_CHARS = 26;

enum class Outcome { complete, write_failed, module_ends_early, module_unreadable };

// A status text around a path, the path shortened from the front ("...")
// so that the whole fits the status line: the end of a path, with the file
// name, says the most. The host's path is UTF-8 and the status line shows
// code page 437, so each character becomes its glyph ("?" when code page
// 437 has none) and the path is shortened by characters, never inside one.
void show_path_message(const char* lead, const char* path, const char* tail) {
    char glyphs[SAMPLE_PATH_SIZE];
    glyphs[host_text_glyphs(path, glyphs, sizeof glyphs - 1)] = '\0';
    int room = STATUS_TEXT_COLUMNS - int(std::strlen(lead)) - int(std::strlen(tail));
    int path_length = int(std::strlen(glyphs));
    if (path_length <= room) {
        format_status("%s%s%s", lead, glyphs, tail);
    } else {
        int kept = room > 3 ? room - 3 : 0;
        format_status("%s...%s%s", lead, glyphs + path_length - kept, tail);
    }
    show_status(1);
}

// The module must hold every byte of the sample before a file is made for
// it: false, with the refusal on the status line, when it does not. A
// module whose length cannot be read is left to the copy, which reports
// the reason.
bool module_holds(uint16_t index, const SampleEntry& entry) {
    const int64_t module_length = loaded_length_of(entry);
    if (module_length < 0) return true;
    uint64_t end = uint64_t(entry.file_offset) + entry.length;
    if (end <= uint64_t(module_length)) return true;
    std::string length = grouped_number(entry.length), offset = grouped_number(entry.file_offset),
                module_end = grouped_number(uint64_t(module_length));
    char text[128];
    std::snprintf(text, sizeof text, "Sample %u needs %s bytes at offset %s; the module ends at %s", unsigned(index),
                  length.c_str(), offset.c_str(), module_end.c_str());
    // The largest numbers take the short form, which always fits.
    if (std::strlen(text) > size_t(STATUS_TEXT_COLUMNS)) {
        std::snprintf(text, sizeof text, "Sample %u: %s bytes at %s; module ends at %s", unsigned(index),
                      length.c_str(), offset.c_str(), module_end.c_str());
    }
    format_status("%s", text);
    show_status(1);
    return false;
}

int decimal_digits(uint32_t value) {
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

void show_save_message(const SampleEntry& entry, uint8_t format) {
    // For ST3 the number is the size of the file, for the others the number
    // of sample bytes.
    uint32_t shown_size = format == SAVE_ST3 ? entry.length + ST3_HEADER_BYTES : entry.length;
    const char* tag = save_format_tags[format];
    int file_name_length = int(strnlen(entry.file_name, sizeof entry.file_name - 1));
    int name_length = int(strnlen(entry.name, sizeof entry.name - 1));
    // A long sample name gives way so that "Done." still fits behind.
    int others = int(std::strlen("`' ->  [] ()..")) + file_name_length + int(std::strlen(tag)) +
                 decimal_digits(shown_size);
    int name_room = STATUS_TEXT_COLUMNS - DONE_COLUMNS - others;
    if (name_room < 0) name_room = 0;
    if (name_length > name_room) name_length = name_room;
    format_status("`%.*s' -> %.*s [%s] (%" PRIu32 ")..", name_length, entry.name,
                  file_name_length, entry.file_name, tag, shown_size);
    show_status(1);
}

bool write_header(const SampleEntry& entry, uint8_t format, FileHandle file) {
    switch (format) {
        case SAVE_ST3: return write_st3_header(entry, file);
        case SAVE_FAR: return write_far_header(entry, file);
        case SAVE_XTRACKER: return write_xtracker_header(entry, file);
        case SAVE_WAV: return write_wav_header(entry, file);
        case SAVE_VOC: return write_voc_header(entry, file);
        default: return true;  // raw: the data alone
    }
}

// Writes the sample data behind the header. A VOC block holds at most
// 16 MB; longer data goes on in continuation blocks.
struct DataWriter {
    FileHandle file;
    uint32_t left;        // sample bytes still to come
    uint32_t block_left;  // bytes the current block still takes
    uint32_t block_limit; // the data a continuation block takes at most

    bool write(const uint8_t* bytes, uint32_t count) {
        while (count > 0) {
            if (block_left == 0) {
                block_left = left < block_limit ? left : block_limit;
                if (!write_voc_continue_block(block_left, file)) return false;
            }
            uint32_t piece = count < block_left ? count : block_left;
            if (dos_write(file, bytes, piece) != int32_t(piece)) return false;
            bytes += piece;
            count -= piece;
            left -= piece;
            block_left -= piece;
        }
        return true;
    }
};

DataWriter data_writer(const SampleEntry& entry, uint8_t format, FileHandle file) {
    DataWriter writer{file, entry.length, entry.length, VOC_MAX_BLOCK_SIZE};
    if (format != SAVE_VOC) return writer;
    const bool wide = entry.sixteen_bit || entry.stereo;
    const uint32_t first = wide ? VOC_FIRST_WIDE_BLOCK_DATA : VOC_FIRST_BLOCK_DATA;
    if (entry.length > first) writer.block_left = first;
    if (wide) writer.block_limit = VOC_WIDE_BLOCK_DATA;
    return writer;
}

// Data that is not `packed` is moved in pieces this large: its bytes do not
// depend on where the pieces end. A multiple of every frame size.
constexpr uint32_t LARGE_PIECE_BYTES = 1u << 17;

uint8_t* large_buffer() {
    static std::vector<uint8_t> buffer(LARGE_PIECE_BYTES);
    return buffer.data();
}

// Whether the saved 16-bit data is signed: always where the format defines
// it so, else unless the user asked for unsigned 16-bit data.
bool output_is_signed(const SampleEntry& entry, uint8_t format) {
    if (!entry.sixteen_bit) return signed_output != 0;
    return format_holds_signed_16_bit(format) || unsigned_16_output == 0;
}

// Keeps channel `channel` of the stereo frames in a piece, at its front.
uint32_t keep_channel(const SampleEntry& entry, uint8_t* bytes, uint32_t count, int channel) {
    const uint32_t value = entry.sixteen_bit ? 2 : 1;
    const uint32_t frames = count / (2 * value);
    for (uint32_t f = 0; f < frames; ++f) {
        std::memmove(bytes + f * value, bytes + (2 * f + uint32_t(channel)) * value, value);
    }
    return frames * value;
}

// Moves the data from where it lies to the file in pieces: a `packed`
// entry through sample_buffer in pieces of its size (its decoding starts
// afresh in every piece), other data in large pieces. The sign is turned
// when the output wants the other one. `channel` -1 writes the frames as
// they are; 0 or 1 only that channel of a stereo sample.
Outcome copy_pass(const SampleEntry& entry, uint8_t format, DataWriter& writer, int channel) {
    FileHandle source = sample_source(entry);
    const bool turn_sign = (entry.is_signed != 0) != output_is_signed(entry, format);
    uint8_t* buffer = entry.packed ? sample_buffer : large_buffer();
    const uint32_t piece_limit = entry.packed ? SAVE_CHUNK_BYTES : LARGE_PIECE_BYTES;
    DeltaState delta;

    if (dos_seek(source, int64_t(entry.file_offset), SEEK_FROM_START) != int64_t(entry.file_offset))
        return Outcome::module_unreadable;
    uint32_t left = entry.length;
    while (left > 0) {
        uint32_t piece = left < piece_limit ? left : piece_limit;
        int32_t got = dos_read(source, buffer, piece);
        if (got < 0) return Outcome::module_unreadable;
        if (uint32_t(got) != piece) return Outcome::module_ends_early;
        decode_piece(entry, delta, buffer, piece, turn_sign);
        uint32_t out = channel < 0 ? piece : keep_channel(entry, buffer, piece, channel);
        if (!writer.write(buffer, out)) return Outcome::write_failed;
        left -= piece;
    }
    return Outcome::complete;
}

Outcome copy_data(const SampleEntry& entry, uint8_t format, FileHandle file) {
    DataWriter writer = data_writer(entry, format, file);
    Outcome outcome;
    if (format == SAVE_ST3 && entry.stereo) {
        // Scream Tracker stores a stereo sample's left channel, then its right.
        writer.left = entry.length / 2;
        writer.block_left = writer.left;
        outcome = copy_pass(entry, format, writer, 0);
        if (outcome == Outcome::complete) {
            writer.left = entry.length / 2;
            writer.block_left = writer.left;
            outcome = copy_pass(entry, format, writer, 1);
        }
    } else {
        outcome = copy_pass(entry, format, writer, -1);
    }
    if (outcome != Outcome::complete) return outcome;
    if (format == SAVE_VOC) {
        const uint8_t terminator = 0;
        if (dos_write(file, &terminator, 1) != 1) return Outcome::write_failed;
    }
    return Outcome::complete;
}

void report_failure(Outcome outcome, const char* path, const char* reason, bool removed) {
    const char* fate = removed ? " (removed)" : " (incomplete)";
    char tail[STATUS_MESSAGE_SIZE];
    const char* lead = "Couldn't finish ";
    switch (outcome) {
        case Outcome::write_failed:
            lead = "Couldn't write ";
            std::snprintf(tail, sizeof tail, ": %.*s%s", int(REASON_CHARS), reason, fate);
            break;
        case Outcome::module_unreadable:
            std::snprintf(tail, sizeof tail, ": module: %.*s%s", int(REASON_CHARS), reason, fate);
            break;
        default:
            std::snprintf(tail, sizeof tail, ": the module ends early%s", fate);
            break;
    }
    show_path_message(lead, path, tail);
}

// Whether a file name holds nothing but blanks, or nothing at all: the file
// would then have no name once DOS drops the blanks at its end.
bool is_blank_file_name(const char (&file_name)[sizeof(SampleEntry::file_name)]) {
    for (size_t i = 0; i < sizeof file_name && file_name[i] != '\0'; ++i) {
        if (file_name[i] != ' ') return false;
    }
    return true;
}

}  // namespace

void saved_file_name(uint16_t index, char (&file_name)[sizeof(SampleEntry::file_name)]) {
    std::memcpy(file_name, SampleTable[index].file_name, sizeof file_name);
    // A module may store a file name of blanks for a sample (and the user
    // may type one): the sample is then saved under the default name the
    // table gives a sample without a file name, as the ripper saves it.
    if (is_blank_file_name(file_name)) loaded_default_file_name(index, file_name);
}

// Both are the sample data path's own, on a plain 8-bit entry.
void delta_decode(uint8_t* bytes, uint32_t count) {
    SampleEntry packed{};
    packed.packed = 4;
    DeltaState state;
    decode_piece(packed, state, bytes, count);
}

void flip_sign(uint8_t* bytes, uint32_t count) { flip_sample_sign(SampleEntry{}, bytes, count); }

uint16_t save_sample(uint16_t index) {
    if (SampleTable == nullptr || index >= sample_table_capacity) return 1;
    // The entry itself keeps its name.
    SampleEntry entry = SampleTable[index];
    saved_file_name(index, entry.file_name);
    if (entry.length == 0) {
        format_status("Not Saving: No sample bytes..whats the point?");
        show_status(1);
        return 1;
    }
    uint8_t format = save_format < SAVE_FORMAT_COUNT ? save_format : uint8_t(SAVE_RAW);
    if (const char* refusal = header_refusal(entry, format)) {
        format_status("%s", refusal);
        show_status(1);
        return 1;
    }
    if (!module_holds(index, entry)) return 1;

    char path[SAMPLE_PATH_SIZE];
    sample_file_path(entry, path);
    FileHandle file = dos_create_whole(path, existing_files);
    if (file == NO_FILE) {
        show_path_message("Couldn't open ", path, " for output.");
        return 1;
    }

    Outcome outcome = Outcome::write_failed;
    if (write_header(entry, format, file)) {
        show_save_message(entry, format);
        outcome = copy_data(entry, format, file);
    }
    // The reason is taken before the clean-up could replace it.
    char reason[REASON_CHARS + 1] = {};
    if (outcome != Outcome::complete) {
        std::strncpy(reason, dos_last_error_text(), REASON_CHARS);
        bool removed = dos_discard_whole(file);
        report_failure(outcome, path, reason, removed);
        return 1;
    }
    if (dos_finish_whole(file, &saved_file_bytes) != 0) {
        // The name could not take the file, or its last bytes may never have
        // reached the disk; the file is gone either way.
        std::strncpy(reason, dos_last_error_text(), REASON_CHARS);
        report_failure(Outcome::write_failed, path, reason, true);
        return 1;
    }

    format_status("Done.");
    show_status(0);
    return 0;
}

std::string grouped_number(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void sample_file_path(const SampleEntry& entry, char (&path)[SAMPLE_PATH_SIZE]) {
    char file_name[sizeof entry.file_name] = {};
    std::memcpy(file_name, entry.file_name, sizeof file_name - 1);
    // DOS drops the blanks at the end of a name when it makes the file.
    for (size_t end = std::strlen(file_name); end > 0 && file_name[end - 1] == ' '; --end) file_name[end - 1] = '\0';
    // The name is typed (or read from the module) in code page 437, as the
    // screen shows it; the host wants the same characters in UTF-8.
    char host_name[SAMPLE_HOST_NAME_SIZE];
    typed_text_to_host(file_name, host_name, sizeof host_name);
    size_t directory_length = strnlen(output_dir, sizeof output_dir - 1);
    std::memcpy(path, output_dir, directory_length);
    std::strcpy(path + directory_length, host_name);
}
