// The ProTracker-style MOD family: 31 sample records after the song title,
// big-endian word counts, the data back to back after the patterns.
#include <algorithm>
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"
#include "modules/sample_decoding.h"

namespace {

namespace ModHeader {
constexpr uint32_t sample_records = 20;  // after the 20-byte song title
constexpr int slot_count = 31;
constexpr uint32_t order_table = 952;  // 128 pattern numbers
constexpr uint32_t order_entries = 128;
constexpr uint32_t signature = 1080;   // 4 bytes
constexpr uint32_t patterns = 1084;
constexpr uint32_t rows = 64;
constexpr uint32_t note_bytes = 4;  // a note of one channel in one row
}  // namespace ModHeader

// Words are big-endian.
namespace ModSample {
constexpr uint32_t size = 30;
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 22;
constexpr uint32_t length_words = 22;
constexpr uint32_t volume = 25;  // 0 to 64; the finetune byte before it is not used
constexpr uint32_t repeat_start_words = 26;
constexpr uint32_t repeat_length_words = 28;
constexpr uint32_t finetune = 24;  // low nibble: signed eighths of a semitone
}  // namespace ModSample

// ModPlug Tracker marks a sample it packed to 4-bit ADPCM by these bytes
// right before the packed data.
constexpr char ADPCM_MARK[] = "ADPCM";
constexpr uint32_t ADPCM_MARK_BYTES = 5;

// The bytes of pattern data after the header, as the trackers count them:
// patterns up to the highest number in the order table (which ends at an
// entry above 127, as garbage there is no pattern), of 64 rows of a note
// per channel. False when the signature does not say the channel count.
bool pattern_bytes(uint32_t sample_bytes, uint64_t& bytes) {
    uint8_t orders[ModHeader::order_entries];
    uint8_t signature[4];
    module_seek(ModHeader::order_table);
    module_read(orders, sizeof orders);
    module_seek(ModHeader::signature);
    module_read(signature, sizeof signature);
    // Startrekker's FLT8 stores each 8-channel pattern as two 4-channel
    // halves, numbered in pairs in the order table.
    const bool paired = std::memcmp(signature, "FLT8", 4) == 0;
    uint32_t highest = 0;
    for (uint8_t order : orders) {
        if (paired) order >>= 1;
        else if (order > 127) break;
        if (order > highest) highest = order;
    }
    uint32_t channels = 0;
    if (std::memcmp(signature, "M.K.", 4) == 0 || std::memcmp(signature, "M!K!", 4) == 0 ||
        std::memcmp(signature, "FLT4", 4) == 0) {
        channels = 4;
    } else if (paired) {
        channels = 8;
    } else if (std::memcmp(signature + 1, "CHN", 3) == 0 && signature[0] >= '1' && signature[0] <= '9') {
        channels = uint32_t(signature[0] - '0');
    } else {
        return false;
    }
    const uint64_t pattern_size = uint64_t(ModHeader::rows) * ModHeader::note_bytes * channels;
    bytes = (uint64_t(highest) + 1) * pattern_size;
    // Mod's Grave keeps 8-channel patterns under the M.K. mark: only the
    // file's length tells, when it holds exactly 8-channel patterns and the
    // samples (an odd last byte aside).
    const uint64_t as_eight = 2 * bytes;
    if (channels == 4 && std::memcmp(signature, "M.K.", 4) == 0 &&
        (module_size() & ~uint64_t(1)) == ModHeader::patterns + as_eight + sample_bytes) {
        bytes = as_eight;
    }
    return true;
}

// Places the data after the patterns, in slot order, decoding the samples
// ModPlug packed.
void place_after_patterns(ModuleTable& table, uint64_t start) {
    uint64_t at = start;
    for (int i = 0; i < ModHeader::slot_count; ++i) {
        SampleEntry& entry = table.entries[i];
        entry.file_offset = uint32_t(std::min(at, module_size()));
        if (entry.length == 0) continue;
        char mark[ADPCM_MARK_BYTES];
        module_seek(at);
        if (module_read(mark, ADPCM_MARK_BYTES) == ADPCM_MARK_BYTES &&
            std::memcmp(mark, ADPCM_MARK, ADPCM_MARK_BYTES) == 0 &&
            decode_adpcm_sample(entry, at + ADPCM_MARK_BYTES, entry.length)) {
            at += ADPCM_MARK_BYTES + adpcm_stored_size(entry.length);
            continue;
        }
        at += entry.length;
    }
}

}  // namespace

void read_mod(ModuleTable& table) {
    table.count = ModHeader::slot_count;
    module_seek(ModHeader::sample_records);
    uint32_t sample_bytes = 0;
    for (int i = 0; i < ModHeader::slot_count; ++i) {
        uint8_t record[ModSample::size];
        module_read(record, ModSample::size);
        SampleEntry& entry = table.entries[i];
        copy_text(entry.name, record + ModSample::name, ModSample::name_bytes);
        // Word counts of 32768 and more are doubled into the full 32 bits.
        entry.length = 2 * uint32_t(be16(record + ModSample::length_words));
        entry.volume = scale_volume64(record[ModSample::volume]);
        entry.loop_start = 2 * uint32_t(be16(record + ModSample::repeat_start_words));
        const uint16_t repeat_words = be16(record + ModSample::repeat_length_words);
        entry.loop_end = entry.loop_start + 2 * uint32_t(repeat_words);
        // A repeat of one word is how trackers mark a sample that does not loop.
        entry.looping = repeat_words >= 2 ? 1 : 0;
        entry.is_signed = 1;
        sample_bytes += entry.length;
        entry.tuning = TUNING_NOTE;
        entry.finetune = int16_t(16 * (int8_t(uint8_t(record[ModSample::finetune] << 4)) >> 4));
    }
    uint64_t patterns = 0;
    if (pattern_bytes(sample_bytes, patterns)) {
        place_after_patterns(table, ModHeader::patterns + patterns);
    } else {
        // A channel count the signature does not give ("xCHN"): the data is
        // taken to end where the file does.
        offsets_from_end(table);
    }
}
