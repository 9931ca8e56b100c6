#include "rip/sample_file_save.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "export/aiff_file.h"
#include "export/flac_file.h"
#include "export/loop_unroll.h"
#include "export/wav_file.h"
#include "export/riff_metadata.h"
#include "export/save_sample.h"
#include "modules/module_loader.h"
#include "modules/sample_data.h"
#include "modules/sample_table.h"
#include "modules/user_reports.h"
#include "platform/platform.h"
#include "rip/rip_options.h"

namespace {

// Data that is not `packed` is read in pieces this large, a multiple of
// every frame size; a packed entry's sum starts afresh every
// SAMPLE_BUFFER_SIZE bytes, so it is read in pieces of that size.
constexpr uint32_t LARGE_PIECE_BYTES = 1u << 17;

// The entry's frames as signed values, read piece by piece.
class EntryFrames {
public:
    explicit EntryFrames(const SampleEntry& entry)
        : entry_(entry),
          frame_(frame_bytes(entry)),
          piece_limit_(entry.packed ? SAMPLE_BUFFER_SIZE : LARGE_PIECE_BYTES),
          buffer_(piece_limit_),
          left_(entry.length) {}

    bool start() {
        source_ = sample_source(entry_);
        return dos_seek(source_, int64_t(entry_.file_offset), SEEK_FROM_START) == int64_t(entry_.file_offset);
    }

    int64_t next(int32_t* values, uint32_t frames) {
        const uint32_t channels = entry_.stereo ? 2 : 1;
        uint32_t given = 0;
        while (given < frames) {
            if (at_ + frame_ > held_) {
                if (!fill()) return failed_ ? -1 : int64_t(given);
            }
            const uint8_t* bytes = buffer_.data() + at_;
            for (uint32_t c = 0; c < channels; ++c) {
                values[given * channels + c] =
                    entry_.sixteen_bit ? int32_t(int16_t(uint16_t(bytes[2 * c] | bytes[2 * c + 1] << 8)))
                                       : int32_t(int8_t(bytes[c]));
            }
            at_ += frame_;
            ++given;
            ++delivered_;
        }
        return int64_t(given);
    }

    uint64_t delivered() const { return delivered_; }

private:
    // The next piece; false at the end of the data or when it cannot be read.
    bool fill() {
        if (left_ == 0) return false;
        const uint32_t piece = left_ < piece_limit_ ? left_ : piece_limit_;
        if (dos_read(source_, buffer_.data(), piece) != int32_t(piece)) {
            failed_ = true;
            return false;
        }
        // The values signed whatever the module stores.
        decode_piece(entry_, delta_, buffer_.data(), piece, !entry_.is_signed);
        left_ -= piece;
        held_ = piece;
        at_ = 0;
        return held_ >= frame_;
    }

    const SampleEntry& entry_;
    const uint32_t frame_;
    const uint32_t piece_limit_;
    std::vector<uint8_t> buffer_;
    uint32_t left_;
    uint32_t held_ = 0;
    uint32_t at_ = 0;
    bool failed_ = false;
    uint64_t delivered_ = 0;
    FileHandle source_ = NO_FILE;
    DeltaState delta_;
};

void report(const char* lead, const char* path, const char* tail) {
    format_status("%s%s%s", lead, path, tail);
    show_status(1);
}

}  // namespace

std::function<int64_t(int32_t*, uint32_t)> entry_frame_source(const SampleEntry& entry) {
    auto frames = std::make_shared<EntryFrames>(entry);
    auto started = std::make_shared<bool>(false);
    return [frames, started](int32_t* values, uint32_t count) -> int64_t {
        if (!*started) {
            if (!frames->start()) return -1;
            *started = true;
        }
        return frames->next(values, count);
    };
}

uint16_t save_sample_file(uint8_t format, uint16_t index, const std::string& name, const std::string& module_name,
                          double unroll_seconds) {
    if (SampleTable == nullptr || index >= sample_table_capacity) return 1;
    SampleEntry entry = SampleTable[index];
    saved_file_name(index, entry.file_name);
    const int64_t module_length = loaded_length_of(entry);
    if (module_length >= 0 && uint64_t(entry.file_offset) + entry.length > uint64_t(module_length)) {
        format_status("Sample %u needs %s bytes at offset %s; the module ends at %s", unsigned(index),
                      grouped_number(entry.length).c_str(), grouped_number(entry.file_offset).c_str(),
                      grouped_number(uint64_t(module_length)).c_str());
        show_status(1);
        return 1;
    }
    FlacSample sample;
    sample.bits = entry.sixteen_bit ? 16 : 8;
    sample.channels = entry.stereo ? 2 : 1;
    sample.metadata = sample_metadata(entry, name, module_name);
    if (sample.metadata.frames == 0) {
        format_status("Not Saving: No sample bytes..whats the point?");
        show_status(1);
        return 1;
    }

    char path[SAMPLE_PATH_SIZE];
    sample_file_path(entry, path);
    EntryFrames frames(entry);
    // --unroll: the whole sample read first, its loop played out.
    std::vector<int32_t> unrolled;
    bool read_failed = false;
    if (unroll_seconds > 0) {
        const uint32_t channels = sample.channels;
        std::vector<int32_t> own(size_t(sample.metadata.frames) * channels);
        read_failed = !frames.start() || frames.next(own.data(), sample.metadata.frames) !=
                                             int64_t(sample.metadata.frames);
        if (read_failed) {
            report("Couldn't finish ", path, ": the module could not be read (not made)");
            return 1;
        }
        const uint64_t least = uint64_t(std::ceil(unroll_seconds * double(sample.metadata.rate)));
        unrolled = unrolled_frames(own, channels, played_loop_of(sample.metadata), least);
        if (unrolled.size() / channels > UINT32_MAX / 4) {
            report("Couldn't finish ", path, ": unrolled, the sample is too long (not made)");
            return 1;
        }
        sample.metadata.frames = uint32_t(unrolled.size() / channels);
        sample.metadata.loops.clear();
    }
    size_t unrolled_at = 0;
    auto from_unrolled = [&](int32_t* values, uint32_t count) -> int64_t {
        const size_t channels = sample.channels;
        const size_t left = (unrolled.size() - unrolled_at) / channels;
        const size_t given = left < count ? left : count;
        std::copy(unrolled.begin() + long(unrolled_at), unrolled.begin() + long(unrolled_at + given * channels), values);
        unrolled_at += given * channels;
        return int64_t(given);
    };
    std::function<int64_t(int32_t*, uint32_t)> source;
    if (unroll_seconds > 0) {
        source = from_unrolled;
    } else {
        source = [&](int32_t* values, uint32_t count) { return frames.next(values, count); };
    }

    FileHandle file = dos_create_whole(path, existing_files);
    if (file == NO_FILE) {
        report("Couldn't open ", path, " for output.");
        return 1;
    }
    std::string error;
    bool written = false;
    if (unroll_seconds <= 0 && !frames.start()) {
        error = "the module could not be read";
        read_failed = true;
    } else if (format == RIP_AIFF) {
        written = write_aiff_file(file, sample.bits, sample.channels, sample.metadata, source, error);
    } else if (format == RIP_FLAC) {
        written = write_flac_file(file, sample, source, error);
    } else {
        written = write_wav_file(file, sample.bits, sample.channels, sample.metadata, source, error);
    }
    if (!written) {
        const std::string reason = error;
        const bool removed = dos_discard_whole(file);
        // A module that ends early or fails to read is no fault of the folder.
        const bool short_read = unroll_seconds <= 0 && frames.delivered() < sample.metadata.frames;
        const char* lead = read_failed || short_read ? "Couldn't finish " : "Couldn't write ";
        report(lead, path, (": " + reason + (removed ? " (removed)" : " (incomplete)")).c_str());
        return 1;
    }
    if (dos_finish_whole(file, &saved_file_bytes) != 0) {
        report("Couldn't write ", path, (std::string(": ") + dos_last_error_text() + " (removed)").c_str());
        return 1;
    }
    return 0;
}
