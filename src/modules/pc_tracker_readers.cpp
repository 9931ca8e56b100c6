// Composer 669, MultiTracker (MTM), UltraTracker (ULT) and Farandole (FAR):
// fixed-layout sample directories, numbers little-endian.
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

constexpr uint32_t RECORDS_669 = 497;
constexpr uint32_t RECORD_SIZE_669 = 25;
constexpr uint32_t RECORDS_MTM = 66;
constexpr uint32_t RECORD_SIZE_MTM = 37;
constexpr uint32_t RECORD_SIZE_ULT = 64;
// From version 4 on a 2-byte C2 frequency follows the flags byte.
constexpr uint32_t RECORD_SIZE_ULT_WITH_FREQUENCY = 66;
constexpr uint32_t LONGEST_RECORD = RECORD_SIZE_ULT_WITH_FREQUENCY;
constexpr uint32_t FAR_HEADER_SIZE = 48;
constexpr int FAR_SLOTS = 64;

// Reads `announced` records of `size` bytes from the position, filling the
// table's entries with `fill`. The records it has no room for are stepped
// over; the result is the data length they announce (32 bits, as the
// offsets are formed), which lies after the data of the stored entries.
template <typename Fill, typename Length>
uint32_t read_directory(uint32_t announced, uint32_t size, Fill fill, Length length_of) {
    sample_count = stored_count(announced);
    uint32_t tail = 0;
    for (uint32_t i = 0; i < announced; ++i) {
        uint8_t record[LONGEST_RECORD];
        module_read(record, size);
        if (i < sample_count) {
            fill(SampleTable[i], record);
        } else {
            tail += length_of(record);
        }
    }
    return tail;
}

}  // namespace

void read_669() {
    module_seek(110);
    const uint8_t announced = read_u8();
    module_seek(RECORDS_669);
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record, 12);
        copy_text(entry.file_name, record, 12);
        make_file_name_safe(entry.file_name);
        entry.length = le32(record + 13);
        entry.loop_start = le32(record + 17) & 0xFFFF;
        entry.loop_end = le32(record + 21) & 0xFFFF;
        entry.volume = 255;
        // No loop is marked by a loop end of 0xFFFFF, cut here to 0xFFFF.
        entry.looping = (entry.loop_start == 0 && entry.loop_end == 0xFFFF) ? 0 : 1;
        entry.is_signed = 0;
    };
    auto length = [](const uint8_t* record) { return le32(record + 13); };
    offsets_from_end_before(read_directory(announced, RECORD_SIZE_669, fill, length));
}

void read_mtm() {
    module_seek(30);
    const uint8_t announced = read_u8();
    module_seek(RECORDS_MTM);
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record, 22);
        entry.length = le32(record + 22);
        entry.loop_start = le32(record + 26);
        entry.loop_end = le32(record + 30);
        entry.volume = scale_volume64(record[35]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 0;
    };
    auto length = [](const uint8_t* record) { return le32(record + 22); };
    offsets_from_end_before(read_directory(announced, RECORD_SIZE_MTM, fill, length));
}

void read_ult() {
    uint8_t mark[15];
    module_seek(0);
    module_read(mark, sizeof mark);
    const bool with_frequency = std::memcmp(mark, "MAS_UTrack_V00", 14) == 0 && mark[14] >= '4' && mark[14] <= '9';
    module_seek(47);
    const uint8_t text_lines = read_u8();
    module_skip(32 * uint32_t(text_lines));
    const uint8_t announced = read_u8();
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record, 32);
        copy_text(entry.file_name, record + 32, 12);
        make_file_name_safe(entry.file_name);
        entry.loop_start = le32(record + 44);
        entry.loop_end = le32(record + 48);
        entry.length = le32(record + 56) - le32(record + 52);
        entry.volume = record[60];
        entry.looping = record[61] > 4 ? 1 : 0;
        entry.is_signed = 1;
    };
    auto length = [](const uint8_t* record) { return le32(record + 56) - le32(record + 52); };
    const uint32_t record_size = with_frequency ? RECORD_SIZE_ULT_WITH_FREQUENCY : RECORD_SIZE_ULT;
    offsets_from_end_before(read_directory(announced, record_size, fill, length));
}

void read_far() {
    module_seek(47);
    const uint16_t pattern_start = read_le16();
    module_seek(96);
    const uint16_t text_length = read_le16();
    module_seek(357 + uint32_t(text_length));
    uint32_t pattern_bytes = 0;
    for (int i = 0; i < 256; ++i) pattern_bytes += read_le16();
    uint8_t map[8];
    module_seek(uint32_t(pattern_start) + pattern_bytes);
    module_read(map, sizeof map);
    sample_count = 0;
    for (int slot = 0; slot < FAR_SLOTS; ++slot) {
        if ((map[slot / 8] & (1 << (slot % 8))) == 0) continue;
        uint8_t header[FAR_HEADER_SIZE];
        module_read(header, FAR_HEADER_SIZE);
        SampleEntry& entry = SampleTable[sample_count];
        entry.file_offset = uint32_t(module_tell());
        copy_text(entry.name, header, 27);
        entry.length = le32(header + 32);
        entry.volume = uint8_t(header[37] * 255 / 15);
        entry.loop_start = le32(header + 38);
        entry.loop_end = le32(header + 42);
        entry.looping = (header[47] >> 3) & 1;
        entry.is_signed = 1;
        module_skip(entry.length);
        ++sample_count;
    }
}
