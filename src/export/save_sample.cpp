#include "export/save_sample.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/riff_metadata.h"
#include "export/sample_headers.h"
#include "export/save_settings.h"
#include "modules/sample_data.h"
#include "modules/sample_table.h"
#include "platform/platform.h"

namespace {

enum class Outcome { complete, write_failed, module_ends_early, module_unreadable };

// The chunks a WAV file carries behind its data when the options give the
// sample's metadata; empty otherwise, or when it has nothing to state.
std::vector<uint8_t> wav_chunks_after_data(const SampleEntry& entry, const SaveOptions& options) {
    if (options.format != SAVE_WAV || !options.wav_loop || options.wav_metadata == nullptr) return {};
    return wav_metadata_chunks(*options.wav_metadata, entry.length);
}

bool write_header(const SampleEntry& entry, const SaveOptions& options, const std::vector<uint8_t>& wav_chunks,
                  FileHandle file) {
    const uint8_t format = options.format;
    const bool wav_loop = options.wav_loop;
    if (format == SAVE_WAV && options.wav_metadata != nullptr && wav_loop)
        return write_wav_header_with_chunks(entry, file, wav_chunks.size());
    switch (format) {
        case SAVE_ST3: return write_st3_header(entry, file);
        case SAVE_FAR: return write_far_header(entry, file);
        case SAVE_XTRACKER: return write_xtracker_header(entry, file);
        case SAVE_WAV: return write_wav_header(entry, file, wav_loop);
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
bool output_is_signed(const SampleEntry& entry, const SaveOptions& options) {
    if (!entry.sixteen_bit) return options.signed_output != 0;
    return format_holds_signed_16_bit(options.format) || options.unsigned_16_output == 0;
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
Outcome copy_pass(const SampleEntry& entry, FileHandle source, const SaveOptions& options, DataWriter& writer,
                  int channel) {
    const bool turn_sign = (entry.is_signed != 0) != output_is_signed(entry, options);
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

Outcome copy_data(const SampleEntry& entry, FileHandle source, const SaveOptions& options,
                  const std::vector<uint8_t>& wav_chunks, FileHandle file) {
    const uint8_t format = options.format;
    DataWriter writer = data_writer(entry, format, file);
    Outcome outcome;
    if (format == SAVE_ST3 && entry.stereo) {
        // Scream Tracker stores a stereo sample's left channel, then its right.
        writer.left = entry.length / 2;
        writer.block_left = writer.left;
        outcome = copy_pass(entry, source, options, writer, 0);
        if (outcome == Outcome::complete) {
            writer.left = entry.length / 2;
            writer.block_left = writer.left;
            outcome = copy_pass(entry, source, options, writer, 1);
        }
    } else {
        outcome = copy_pass(entry, source, options, writer, -1);
    }
    if (outcome != Outcome::complete) return outcome;
    if (format == SAVE_VOC) {
        const uint8_t terminator = 0;
        if (dos_write(file, &terminator, 1) != 1) return Outcome::write_failed;
    }
    if (format == SAVE_WAV && options.wav_loop) {
        if (options.wav_metadata == nullptr) {
            if (!write_wav_loop_chunk(entry, file)) return Outcome::write_failed;
        } else if (!wav_chunks.empty() &&
                   dos_write(file, wav_chunks.data(), uint32_t(wav_chunks.size())) != int32_t(wav_chunks.size())) {
            return Outcome::write_failed;
        }
    }
    return Outcome::complete;
}

}  // namespace

// Both are the sample data path's own, on a plain 8-bit entry.
void delta_decode(uint8_t* bytes, uint32_t count) {
    SampleEntry packed{};
    packed.packed = 4;
    DeltaState state;
    decode_piece(packed, state, bytes, count);
}

void flip_sign(uint8_t* bytes, uint32_t count) { flip_sample_sign(SampleEntry{}, bytes, count); }

namespace {

// The refusal of a sample whose bytes the module does not all hold; the
// largest numbers take the short form, which always fits the status line.
std::string short_module_text(uint16_t index, const SampleEntry& entry, int64_t module_length) {
    constexpr size_t STATUS_TEXT_COLUMNS = 79;
    std::string length = grouped_number(entry.length), offset = grouped_number(entry.file_offset),
                module_end = grouped_number(uint64_t(module_length));
    char text[128];
    std::snprintf(text, sizeof text, "Sample %u needs %s bytes at offset %s; the module ends at %s", unsigned(index),
                  length.c_str(), offset.c_str(), module_end.c_str());
    if (std::strlen(text) > STATUS_TEXT_COLUMNS) {
        std::snprintf(text, sizeof text, "Sample %u: %s bytes at %s; module ends at %s", unsigned(index),
                      length.c_str(), offset.c_str(), module_end.c_str());
    }
    return text;
}

SaveKind failure_kind(Outcome outcome) {
    switch (outcome) {
        case Outcome::module_ends_early: return SaveKind::module_ends_early;
        case Outcome::module_unreadable: return SaveKind::module_unreadable;
        default: return SaveKind::cannot_write;
    }
}

// The failed call's reason, taken before a clean-up could replace it.
void take_reason(SaveResult& result, SaveKind kind) {
    result.kind = kind;
    result.error = dos_last_error_number();
    result.reason = dos_last_error_text();
}

// Whether a failure to place the file is the name being taken, where the
// options keep a file of the name.
bool kept_existing(const SaveResult& result, const SaveOptions& options) {
    return options.existing == ExistingFile::keep && result.error == EEXIST;
}

}  // namespace

SaveResult save_entry(const SampleEntry& entry, const SampleSource& source, const SaveOptions& options) {
    SaveResult result;
    if (entry.length == 0) {
        result.kind = SaveKind::refused_empty;
        return result;
    }
    SaveOptions used = options;
    if (used.format >= SAVE_FORMAT_COUNT) used.format = SAVE_RAW;
    const uint8_t format = used.format;
    if (const char* refusal = header_refusal(entry, format)) {
        result.kind = SaveKind::refused_header;
        result.refusal = refusal;
        return result;
    }
    // A module whose length cannot be read is left to the copy, which
    // reports the reason.
    if (source.length >= 0 && uint64_t(entry.file_offset) + entry.length > uint64_t(source.length)) {
        result.kind = SaveKind::refused_short_module;
        result.module_length = source.length;
        return result;
    }

    char path[SAMPLE_PATH_SIZE];
    sample_file_path(entry, used.folder.c_str(), path);
    result.path = path;
    const std::vector<uint8_t> wav_chunks = wav_chunks_after_data(entry, used);
    const bool chunks_fit = used.wav_metadata != nullptr ? wav_chunks_fit(entry, wav_chunks.size()) : wav_loop_fits(entry);
    if (format == SAVE_WAV && used.wav_loop && !chunks_fit) {
        result.kind = SaveKind::refused_loop;
        return result;
    }
    FileHandle file = dos_create_whole(path, used.existing);
    if (file == NO_FILE) {
        take_reason(result, SaveKind::cannot_open);
        if (kept_existing(result, used)) result.kind = SaveKind::kept_existing;
        return result;
    }

    Outcome outcome = Outcome::write_failed;
    if (write_header(entry, used, wav_chunks, file)) {
        if (used.writing != nullptr) used.writing(entry, format);
        outcome = copy_data(entry, source.file, used, wav_chunks, file);
    }
    if (outcome != Outcome::complete) {
        take_reason(result, failure_kind(outcome));
        result.removed = dos_discard_whole(file);
        if (result.kind == SaveKind::cannot_write && kept_existing(result, used)) result.kind = SaveKind::kept_existing;
        return result;
    }
    if (dos_finish_whole(file, &result.bytes) != 0) {
        // The name could not take the file, or its last bytes may never have
        // reached the disk; the file is gone either way.
        take_reason(result, SaveKind::cannot_write);
        result.bytes = 0;
        if (kept_existing(result, used)) result.kind = SaveKind::kept_existing;
        return result;
    }
    return result;
}

std::string save_refusal_text(const SaveResult& result, const SampleEntry& entry, uint16_t index) {
    switch (result.kind) {
        case SaveKind::refused_empty: return "Not Saving: No sample bytes..whats the point?";
        case SaveKind::refused_header: return result.refusal != nullptr ? result.refusal : "";
        case SaveKind::refused_loop: return "cannot add the loop: the sample is too long for it";
        case SaveKind::refused_short_module: break;
        default: return "";
    }
    return short_module_text(index, entry, result.module_length);
}

SavePathMessage save_path_message(const SaveResult& result, size_t reason_chars) {
    const std::string reason = result.reason.substr(0, reason_chars);
    const char* fate = result.removed ? " (removed)" : " (incomplete)";
    switch (result.kind) {
        case SaveKind::cannot_open: return {"Couldn't open ", " for output."};
        case SaveKind::cannot_write: return {"Couldn't write ", ": " + reason + fate};
        case SaveKind::module_unreadable: return {"Couldn't finish ", ": module: " + reason + fate};
        case SaveKind::module_ends_early: return {"Couldn't finish ", std::string(": the module ends early") + fate};
        default: return {};
    }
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
    sample_file_path(entry, output_dir, path);
}

void sample_file_path(const SampleEntry& entry, const char* folder, char (&path)[SAMPLE_PATH_SIZE]) {
    char file_name[sizeof entry.file_name] = {};
    std::memcpy(file_name, entry.file_name, sizeof file_name - 1);
    // DOS drops the blanks at the end of a name when it makes the file.
    for (size_t end = std::strlen(file_name); end > 0 && file_name[end - 1] == ' '; --end) file_name[end - 1] = '\0';
    // The name is typed (or read from the module) in code page 437, as the
    // screen shows it; the host wants the same characters in UTF-8.
    char host_name[SAMPLE_HOST_NAME_SIZE];
    typed_text_to_host(file_name, host_name, sizeof host_name);
    size_t directory_length = strnlen(folder, sizeof output_dir - 1);
    std::memcpy(path, folder, directory_length);
    std::strcpy(path + directory_length, host_name);
}
