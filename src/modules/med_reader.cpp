// MED modules of the MMD0 layout: big-endian structures linked by file
// offsets. The song structure gives loops, volume and MIDI slots; the
// instrument table gives each sample's length and data.
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

// Numbers big-endian; the offsets are file offsets of the structures.
namespace MedHeader {
constexpr uint32_t song = 8;               // 4 bytes
constexpr uint32_t instrument_table = 24;  // 4 bytes: 4-byte instrument offsets, 0 for none
}  // namespace MedHeader

// The song structure begins with its sample records.
namespace MedSong {
constexpr uint32_t sample_records = 0;
constexpr uint32_t sample_count = 787;  // 1 byte
}  // namespace MedSong

namespace MedSample {
constexpr uint32_t size = 8;
constexpr uint32_t repeat_start_words = 0;
constexpr uint32_t repeat_length_words = 2;
constexpr uint32_t midi_channel = 4;  // not 0: a MIDI instrument
constexpr uint32_t midi_preset = 5;   // not 0: a MIDI instrument
constexpr uint32_t volume = 6;        // 0 to 64
}  // namespace MedSample

// An instrument begins with its 4-byte length and a 2-byte type word.
namespace MedInstrument {
constexpr uint32_t length = 0;
constexpr uint32_t data = 6;
}  // namespace MedInstrument

constexpr uint32_t INSTRUMENT_POINTER_SIZE = 4;

}  // namespace

void read_med(ModuleTable& table) {
    module_seek(MedHeader::song);
    const uint32_t song = read_be32();
    module_seek(uint64_t(song) + MedSong::sample_count);
    table.count = stored_count(read_u8());

    module_seek(uint64_t(song) + MedSong::sample_records);
    for (int i = 0; i < table.count; ++i) {
        uint8_t record[MedSample::size];
        module_read(record, MedSample::size);
        SampleEntry& entry = table.entries[i];
        if (record[MedSample::midi_channel] != 0 || record[MedSample::midi_preset] != 0) {
            // A MIDI instrument holds no sample of its own.
            std::memset(static_cast<void*>(&entry), 0, sizeof entry);
            continue;
        }
        // Words of 32768 and more are doubled into the full 32 bits.
        entry.loop_start = 2 * uint32_t(be16(record + MedSample::repeat_start_words));
        entry.loop_end = entry.loop_start + 2 * uint32_t(be16(record + MedSample::repeat_length_words));
        entry.volume = scale_volume64(record[MedSample::volume]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 1;
    }

    module_seek(MedHeader::instrument_table);
    const uint32_t instruments = read_be32();
    for (int i = 0; i < table.count; ++i) {
        module_seek(uint64_t(instruments) + INSTRUMENT_POINTER_SIZE * uint64_t(i));
        const uint32_t instrument = read_be32();
        SampleEntry& entry = table.entries[i];
        if (instrument == 0) {
            entry.length = 0;
            entry.file_offset = 0;
            continue;
        }
        module_seek(uint64_t(instrument) + MedInstrument::length);
        entry.length = read_be32();
        entry.file_offset = instrument + MedInstrument::data;
    }
}
