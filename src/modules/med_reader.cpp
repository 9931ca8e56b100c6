// MED modules of the MMD0 layout: big-endian structures linked by file
// offsets. The song structure gives loops, volume and MIDI slots; the
// instrument table gives each sample's length and data.
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

constexpr uint32_t SAMPLE_COUNT_IN_SONG = 787;
constexpr uint32_t SAMPLE_RECORD_SIZE = 8;
// An instrument begins with its 4-byte length and a 2-byte type word.
constexpr uint32_t INSTRUMENT_DATA = 6;

}  // namespace

void read_med() {
    module_seek(8);
    const uint32_t song = read_be32();
    module_seek(uint64_t(song) + SAMPLE_COUNT_IN_SONG);
    sample_count = stored_count(read_u8());

    module_seek(song);
    for (int i = 0; i < sample_count; ++i) {
        uint8_t record[SAMPLE_RECORD_SIZE];
        module_read(record, SAMPLE_RECORD_SIZE);
        SampleEntry& entry = SampleTable[i];
        if (record[4] != 0 || record[5] != 0) {
            // A MIDI instrument holds no sample of its own.
            std::memset(static_cast<void*>(&entry), 0, sizeof entry);
            continue;
        }
        // Words of 32768 and more are doubled into the full 32 bits.
        entry.loop_start = 2 * uint32_t(be16(record));
        entry.loop_end = entry.loop_start + 2 * uint32_t(be16(record + 2));
        entry.volume = scale_volume64(record[6]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 1;
    }

    module_seek(24);
    const uint32_t instruments = read_be32();
    for (int i = 0; i < sample_count; ++i) {
        module_seek(uint64_t(instruments) + 4 * uint64_t(i));
        const uint32_t instrument = read_be32();
        SampleEntry& entry = SampleTable[i];
        if (instrument == 0) {
            entry.length = 0;
            entry.file_offset = 0;
            continue;
        }
        module_seek(instrument);
        entry.length = read_be32();
        entry.file_offset = instrument + INSTRUMENT_DATA;
    }
}
