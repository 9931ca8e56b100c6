// Scream Tracker 3 (S3M), the S3M variant that also carries the Scream
// Tracker 2 mark, and Scream Tracker 2 (STM).
#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

constexpr uint32_t INSTRUMENT_HEADER_SIZE = 80;
constexpr uint32_t STM_RECORDS = 48;
constexpr uint32_t STM_RECORD_SIZE = 32;
constexpr int STM_SLOTS = 31;

// Fills an entry from the 80-byte instrument header that instrument pointer
// `paragraph` addresses; is_signed is the caller's.
void read_instrument(SampleEntry& entry, uint16_t paragraph) {
    uint8_t header[INSTRUMENT_HEADER_SIZE];
    module_seek(16 * uint32_t(paragraph));
    module_read(header, INSTRUMENT_HEADER_SIZE);
    // Only the low 16 bits of the data pointer: the top byte at 13 is ignored.
    entry.file_offset = 16 * uint32_t(le16(header + 14));
    entry.length = le32(header + 16);
    entry.loop_start = le32(header + 20);
    entry.loop_end = le32(header + 24);
    entry.volume = scale_volume64(header[28]);
    entry.looping = header[31] & 1;
    entry.rate = le32(header + 32);
    copy_text(entry.name, header + 48, 28);
    if (header[1] != 0) {
        copy_text(entry.file_name, header + 1, 12);
        make_file_name_safe(entry.file_name);
    }
}

}  // namespace

void read_s3m() {
    module_seek(42);
    const uint8_t is_signed = read_u8() & 1;
    module_seek(32);
    const uint16_t orders = read_le16();
    sample_count = stored_count(read_le16());
    for (int i = 0; i < sample_count; ++i) {
        module_seek(96 + uint32_t(orders) + 2 * uint32_t(i));
        read_instrument(SampleTable[i], read_le16());
        SampleTable[i].is_signed = is_signed;
    }
}

void read_s3m_variant() {
    module_seek(48);
    const uint16_t orders = read_le16();
    sample_count = stored_count(read_le16());
    const uint32_t pointers = (2 * uint32_t(orders) + 64 + 15) & ~uint32_t(15);
    for (int i = 0; i < sample_count; ++i) {
        module_seek(pointers + 2 * uint32_t(i));
        SampleEntry& entry = SampleTable[i];
        read_instrument(entry, read_le16());
        entry.is_signed = 1;
        if (entry.loop_start == 0 && entry.loop_end == 0) entry.looping = 0;
    }
}

void read_stm() {
    sample_count = STM_SLOTS;
    module_seek(STM_RECORDS);
    for (int i = 0; i < STM_SLOTS; ++i) {
        uint8_t record[STM_RECORD_SIZE];
        module_read(record, STM_RECORD_SIZE);
        SampleEntry& entry = SampleTable[i];
        // The file name field, its zero byte and the disk number.
        copy_text(entry.name, record, 14);
        // The data is stored in paragraphs: the filler is part of the sample.
        entry.length = (uint32_t(le16(record + 16)) + 15) & ~uint32_t(15);
        entry.loop_start = le16(record + 18);
        entry.loop_end = le16(record + 20);
        entry.looping = (entry.loop_start == 0 && entry.loop_end == 0xFFFF) ? 0 : 1;
        entry.volume = scale_volume64(record[22]);
        entry.rate = le16(record + 24);
        entry.is_signed = 1;
    }
    offsets_from_end();
}
