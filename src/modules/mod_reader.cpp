// The ProTracker-style MOD family: 31 sample records after the song title,
// big-endian word counts, the data back to back at the end of the file.
#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

constexpr int MOD_SLOTS = 31;
constexpr uint32_t MOD_RECORDS = 20;
constexpr uint32_t MOD_RECORD_SIZE = 30;

}  // namespace

void read_mod() {
    sample_count = MOD_SLOTS;
    module_seek(MOD_RECORDS);
    for (int i = 0; i < MOD_SLOTS; ++i) {
        uint8_t record[MOD_RECORD_SIZE];
        module_read(record, MOD_RECORD_SIZE);
        SampleEntry& entry = SampleTable[i];
        copy_text(entry.name, record, 22);
        // Word counts of 32768 and more are doubled into the full 32 bits.
        entry.length = 2 * uint32_t(be16(record + 22));
        entry.volume = scale_volume64(record[25]);
        entry.loop_start = 2 * uint32_t(be16(record + 26));
        const uint16_t repeat_words = be16(record + 28);
        entry.loop_end = entry.loop_start + 2 * uint32_t(repeat_words);
        // A repeat of one word is how trackers mark a sample that does not loop.
        entry.looping = repeat_words >= 2 ? 1 : 0;
        entry.is_signed = 1;
    }
    offsets_from_end();
}
