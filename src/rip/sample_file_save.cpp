/*
 * Saves one sample to a file, pulling its frames through a callback that the AIFF, FLAC and WAV
 * writers share. EntryFrames reads the module piece by piece, decodes it and hands out signed
 * values; when unrolling is asked for, the whole sample is read and extended in memory first and
 * the callback serves that copy. save_sample_file checks the sample before it creates the output,
 * then finishes the file or discards it, and sorts a failure into a module that cannot be read,
 * one that ends early, or a file that cannot be written.
 */
#include "rip/sample_file_save.h"

#include <algorithm>
#include <cerrno>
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
    EntryFrames(const SampleEntry& entry, FileHandle source)
        : entry_(entry),
          source_(source),
          frame_(frame_bytes(entry)),
          piece_limit_(entry.packed ? SAMPLE_BUFFER_SIZE : LARGE_PIECE_BYTES),
          buffer_(piece_limit_),
          left_(entry.length) {}

    // Moves only the file position, not the buffer or the counters, so it belongs before the first
    // next().
    bool start() {
        return dos_seek(source_, int64_t(entry_.file_offset), SEEK_FROM_START) == int64_t(entry_.file_offset);
    }

    // Fewer frames than asked means the data ended. A failed read gives -1 even when this call had
    // already stored some frames in `values`.
    int64_t next(int32_t* values, uint32_t frames) {
        const uint32_t channels = entry_.stereo ? 2 : 1;
        uint32_t given = 0;
        while (given < frames) {
            // Also true before the first piece, when held_ is still 0, so the first call fills the
            // buffer.
            if (at_ + frame_ > held_) {
                if (!fill()) return failed_ ? -1 : int64_t(given);
            }
            const uint8_t* bytes = buffer_.data() + at_;
            for (uint32_t c = 0; c < channels; ++c) {
                // Sixteen-bit values are put together low byte first, then reinterpreted as
                // signed: bytes 0x34 0xFF make 0xFF34, which is -204.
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
        // left_ counts bytes the entry claims to have, so a short read is a failure here and not
        // the end of the data.
        if (dos_read(source_, buffer_.data(), piece) != int32_t(piece)) {
            failed_ = true;
            return false;
        }
        // The values signed whatever the module stores.
        decode_piece(entry_, delta_, buffer_.data(), piece, !entry_.is_signed);
        left_ -= piece;
        held_ = piece;
        at_ = 0;
        // A last piece smaller than one frame, such as 1 byte of a 2-byte frame, counts as the end
        // of the data, with failed_ left false.
        return held_ >= frame_;
    }

    const SampleEntry& entry_;
    const FileHandle source_;
    const uint32_t frame_;
    const uint32_t piece_limit_;
    std::vector<uint8_t> buffer_;
    uint32_t left_;
    uint32_t held_ = 0;
    uint32_t at_ = 0;
    bool failed_ = false;
    // Counts over all calls, so the saver can tell afterwards whether the module gave as many
    // frames as the metadata promised.
    uint64_t delivered_ = 0;
    // Kept between pieces and passed to each decode_piece call, so the pieces have to be decoded
    // once and in file order.
    DeltaState delta_;
};

// The failed call's reason, taken before a clean-up could replace it.
void take_reason(SaveResult& result, SaveKind kind) {
    result.kind = kind;
    result.error = dos_last_error_number();
    result.reason = dos_last_error_text();
}

// A failure to place the file that is the name being taken, where the
// options keep a file of the name.
void keep_existing(SaveResult& result, const SaveOptions& options) {
    // Reads result.error, so take_reason has to run first.
    if (options.existing == ExistingFile::keep && result.error == EEXIST) result.kind = SaveKind::kept_existing;
}

}  // namespace

std::function<int64_t(int32_t*, uint32_t)> entry_frame_source(const SampleEntry& entry, FileHandle source) {
    // std::function may be copied; through the shared pointers, copies go on from one common
    // position instead of each restarting with its own buffer.
    auto frames = std::make_shared<EntryFrames>(entry, source);
    auto started = std::make_shared<bool>(false);
    return [frames, started](int32_t* values, uint32_t count) -> int64_t {
        // The seek waits for the first call. If it fails, the flag stays false and the next call
        // tries again.
        if (!*started) {
            if (!frames->start()) return -1;
            *started = true;
        }
        return frames->next(values, count);
    };
}

SaveResult save_sample_file(uint8_t format, const SampleEntry& entry, const SampleSource& source,
                            const SaveOptions& options, const SampleMetadata& metadata, double unroll_seconds) {
    SaveResult result;
    // A negative source length skips this check. The sum is made in 64 bits; offset 1000 and
    // length 500 against a source of 1400 bytes gives 1500 and is refused.
    if (source.length >= 0 && uint64_t(entry.file_offset) + entry.length > uint64_t(source.length)) {
        result.kind = SaveKind::refused_short_module;
        result.module_length = source.length;
        return result;
    }
    FlacSample sample;
    sample.bits = entry.sixteen_bit ? 16 : 8;
    sample.channels = entry.stereo ? 2 : 1;
    sample.metadata = metadata;
    if (sample.metadata.frames == 0) {
        result.kind = SaveKind::refused_empty;
        return result;
    }

    char path[SAMPLE_PATH_SIZE];
    sample_file_path(entry, options.folder.c_str(), path);
    result.path = path;
    EntryFrames frames(entry, source.file);
    // --unroll: the whole sample read first, its loop played out.
    std::vector<int32_t> unrolled;
    if (unroll_seconds > 0) {
        const uint32_t channels = sample.channels;
        std::vector<int32_t> own(size_t(sample.metadata.frames) * channels);
        const int64_t read = frames.start() ? frames.next(own.data(), sample.metadata.frames) : -1;
        if (read != int64_t(sample.metadata.frames)) {
            take_reason(result, read < 0 ? SaveKind::module_unreadable : SaveKind::module_ends_early);
            return result;
        }
        // Rounded up so that the result is never shorter than asked: 1.5 seconds at a rate of 8363
        // is 12544.5, so at least 12545 frames.
        const uint64_t least = uint64_t(std::ceil(unroll_seconds * double(sample.metadata.rate)));
        unrolled = unrolled_frames(own, channels, played_loop_of(sample.metadata), least);
        // Keeps the frame count well inside 32 bits, so the cast below cannot cut it.
        if (unrolled.size() / channels > UINT32_MAX / 4) {
            result.kind = SaveKind::cannot_write;
            result.error = EFBIG;
            result.reason = "unrolled, the sample is too long";
            return result;
        }
        // The writers get this metadata, so it must describe the unrolled frames: their new count,
        // and no loop, since it is already played out.
        sample.metadata.frames = uint32_t(unrolled.size() / channels);
        sample.metadata.loops.clear();
    }
    size_t unrolled_at = 0;
    // Behaves as EntryFrames::next does at the end: with 2500 frames and requests of 1024 it gives
    // 1024, 1024, 452 and then 0.
    auto from_unrolled = [&](int32_t* values, uint32_t count) -> int64_t {
        const size_t channels = sample.channels;
        const size_t left = (unrolled.size() - unrolled_at) / channels;
        const size_t given = left < count ? left : count;
        std::copy(unrolled.begin() + long(unrolled_at), unrolled.begin() + long(unrolled_at + given * channels), values);
        unrolled_at += given * channels;
        return int64_t(given);
    };
    bool read_failed = false;
    std::function<int64_t(int32_t*, uint32_t)> frame_source;
    if (unroll_seconds > 0) {
        frame_source = from_unrolled;
    } else {
        // The writers report only success or failure, so a failed read is noted here to tell it
        // from a failed write.
        frame_source = [&](int32_t* values, uint32_t count) {
            const int64_t given = frames.next(values, count);
            if (given < 0) read_failed = true;
            return given;
        };
    }

    // Created only after the checks and the unrolling, so a refusal up to here leaves no file to
    // discard.
    FileHandle file = dos_create_whole(path, options.existing);
    if (file == NO_FILE) {
        take_reason(result, SaveKind::cannot_open);
        keep_existing(result, options);
        return result;
    }
    std::string error;
    bool written = false;
    // Unrolled frames are already in memory; otherwise the module is positioned here, before a
    // writer asks for its first frame.
    if (unroll_seconds <= 0 && !frames.start()) {
        error = "the module could not be read";
        read_failed = true;
    } else if (format == RIP_AIFF) {
        written = write_aiff_file(file, sample.bits, sample.channels, sample.metadata, frame_source, error);
    } else if (format == RIP_FLAC) {
        written = write_flac_file(file, sample, frame_source, error);
    } else {
        written = write_wav_file(file, sample.bits, sample.channels, sample.metadata, frame_source, error);
    }
    if (!written) {
        // A module that ends early or fails to read is no fault of the folder.
        const bool short_read = unroll_seconds <= 0 && frames.delivered() < sample.metadata.frames;
        // Tested before short_read, because a failed read usually leaves too few frames delivered
        // as well.
        if (read_failed) {
            take_reason(result, SaveKind::module_unreadable);
        } else if (short_read) {
            take_reason(result, SaveKind::module_ends_early);
        } else {
            take_reason(result, SaveKind::cannot_write);
            // The writer's own message is preferred to the system's text; result.error keeps the
            // system's number, which keep_existing needs.
            if (!error.empty()) result.reason = error;
            keep_existing(result, options);
        }
        result.removed = dos_discard_whole(file);
        return result;
    }
    if (dos_finish_whole(file, &result.bytes) != 0) {
        // The name could not take the file, or its last bytes may never have
        // reached the disk; the file is gone either way.
        take_reason(result, SaveKind::cannot_write);
        result.bytes = 0;
        // The name can also turn out to be taken at this point, after the file was created without
        // trouble.
        keep_existing(result, options);
        return result;
    }
    return result;
}
