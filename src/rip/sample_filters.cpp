/*
 * Decides whether a sample is left out of a run and gives the reason as text. filter_reason
 * compares the entry's own fields with the filters in a fixed order, and the first one that fails
 * supplies the reason. The silence test comes last, as it alone reads and decodes sample data from
 * the file, and it stops at the first frame that differs.
 */
#include "rip/sample_filters.h"

#include <fnmatch.h>

#include <cstring>
#include <vector>

#include "modules/sample_data.h"
#include "platform/platform.h"
#include "rip/text_escape.h"

namespace {

// Pieces of this size, a multiple of every frame size; a packed entry's
// sum starts afresh every SAMPLE_BUFFER_SIZE bytes, so it is read so.
constexpr uint32_t PIECE_BYTES = 1u << 17;

std::string frames_text(uint64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

// The sample's name without its closing blanks, in UTF-8 as the listing
// shows it.
std::string shown_name(const SampleEntry& entry) {
    // Closing blanks would otherwise have to be matched too: "Kick   " becomes "Kick", which the
    // glob "*kick" then finds.
    std::string name = glyph_text(entry.name, sizeof entry.name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace

bool sample_is_silent(const SampleEntry& entry, FileHandle source) {
    const uint32_t frame = frame_bytes(entry);
    // Without this, an entry holding no whole frame would skip the loop and count as silent.
    if (entry.length < frame) return false;
    const uint32_t piece_limit = entry.packed ? SAMPLE_BUFFER_SIZE : PIECE_BYTES;
    static std::vector<uint8_t> buffer(PIECE_BYTES);
    if (dos_seek(source, int64_t(entry.file_offset), SEEK_FROM_START) != int64_t(entry.file_offset)) return false;
    DeltaState state;
    // Room for the largest frame, 16-bit stereo: 2 channels of 2 bytes.
    uint8_t first[4] = {};
    bool have_first = false;
    // Drops an incomplete last frame: 4003 bytes of 4-byte frames become 4000.
    uint32_t left = entry.length - entry.length % frame;
    while (left > 0) {
        const uint32_t count = left < piece_limit ? left : piece_limit;
        if (dos_read(source, buffer.data(), count) != int32_t(count)) return false;
        decode_piece(entry, state, buffer.data(), count);
        // The comparison is with the first decoded frame and not with zero, so a constant offset
        // is silent too. The frame is kept across pieces.
        if (!have_first) {
            std::memcpy(first, buffer.data(), frame);
            have_first = true;
        }
        for (uint32_t at = 0; at + frame <= count; at += frame) {
            if (std::memcmp(buffer.data() + at, first, frame) != 0) return false;
        }
        left -= count;
    }
    return true;
}

std::string filter_reason(const SampleFilters& filters, const SampleEntry& entry, FileHandle source, bool held) {
    // Whole frames only; both limits are inclusive, so a sample of exactly min_frames passes.
    const uint64_t frames = entry.length / frame_bytes(entry);
    if (frames < filters.min_frames) return "shorter than " + frames_text(filters.min_frames);
    if (frames > filters.max_frames) return "longer than " + frames_text(filters.max_frames);
    if (filters.looped && !entry.looping) return "not looped";
    if (filters.unlooped && entry.looping) return "looped";
    const int bits = entry.sixteen_bit ? 16 : 8;
    if (filters.bits != 0 && bits != filters.bits) return std::to_string(bits) + "-bit";
    const int channels = entry.stereo ? 2 : 1;
    if (filters.channels != 0 && channels != filters.channels) return channels == 2 ? "stereo" : "mono";
    if (!filters.match.empty() &&
        fnmatch(filters.match.c_str(), shown_name(entry).c_str(), FNM_CASEFOLD) != 0) {
        return "name does not match " + filters.match;
    }
    if (filters.skip_silent && held && sample_is_silent(entry, source)) return "silent";
    return "";
}
