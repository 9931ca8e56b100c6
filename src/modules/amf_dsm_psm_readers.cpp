// DSMI AMF, DSM and PSM; numbers little-endian.
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

constexpr uint32_t AMF_RECORD_SIZE = 65;
constexpr uint32_t DSM_HEADER_SIZE = 64;
constexpr int DSM_SLOTS = 31;
constexpr uint32_t DSM_SEARCH_END = 1638;
constexpr uint32_t DSM_FALLBACK_START = 1648;
// A "DSMP" chunk: after the tag, the 4-byte chunk size and a 96-byte header;
// the data follows.
constexpr uint32_t PSM_BLOCK_SIZE = 100;
constexpr uint8_t DELTA_CODED = 4;

// Where the AMF sample records begin: the header grew with the versions.
uint32_t amf_records_start(uint8_t version, uint8_t orders) {
    uint32_t channels = 4;
    uint32_t at = 40;
    if (version >= 9) {
        module_seek(40);
        channels = read_u8();
        at = 41 + (version >= 12 ? 32 : 16);
    }
    if (version >= 13) at += 2;
    at += channels * orders * 2;
    if (version >= 14) at += uint32_t(orders) * 2;
    return at;
}

}  // namespace

void read_amf() {
    module_seek(3);
    const uint8_t version = read_u8();
    module_seek(36);
    const uint8_t announced = read_u8();
    const uint8_t orders = read_u8();
    module_seek(amf_records_start(version, orders));
    sample_count = stored_count(announced);
    uint32_t tail = 0;
    for (uint32_t i = 0; i < announced; ++i) {
        uint8_t record[AMF_RECORD_SIZE];
        module_read(record, AMF_RECORD_SIZE);
        if (i >= sample_count) {
            tail += le32(record + 50);  // data of samples without room lies after ours
            continue;
        }
        SampleEntry& entry = SampleTable[i];
        copy_text(entry.name, record + 1, 28);
        copy_text(entry.file_name, record + 33, 12);
        make_file_name_safe(entry.file_name);
        entry.length = le32(record + 50);
        entry.volume = scale_volume64(record[56]);
        entry.loop_start = le32(record + 57);
        entry.loop_end = le32(record + 61);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 0;
    }
    offsets_from_end_before(tail);
}

void read_dsm() {
    uint32_t start = DSM_FALLBACK_START;
    for (uint32_t at = 0; at < DSM_SEARCH_END; at += 16) {
        uint8_t mark[4];
        module_seek(at);
        module_read(mark, sizeof mark);
        if (std::memcmp(mark, "DSI", 3) == 0) {
            start = at;
            break;
        }
    }
    sample_count = DSM_SLOTS;
    module_seek(start);
    for (int i = 0; i < DSM_SLOTS; ++i) {
        uint8_t header[DSM_HEADER_SIZE];
        module_read(header, DSM_HEADER_SIZE);
        SampleEntry& entry = SampleTable[i];
        copy_text(entry.name, header + 4, 23);
        entry.file_offset = 16 * uint32_t(le16(header + 36));
        entry.length = le16(header + 38);
        entry.loop_start = le16(header + 40);
        entry.loop_end = le16(header + 42);
        entry.volume = scale_volume64(header[46]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 1;
    }
}

void read_psm() {
    sample_count = 0;
    // Every chunk is visited, also beyond the table's room, because a longer
    // chunk further on still counts the entries before it.
    for (uint32_t k = 0; find_tag("DSMP"); ++k) {
        uint8_t block[PSM_BLOCK_SIZE];
        module_read(block, PSM_BLOCK_SIZE);
        const uint32_t length = le32(block + 58);
        if (k < SAMPLE_TABLE_CAPACITY) {
            SampleEntry& entry = SampleTable[k];
            copy_text(entry.name, block + 17, 32);
            entry.length = length;
            entry.loop_start = le32(block + 62);
            entry.loop_end = le32(block + 66);
            entry.volume = uint8_t(2 * block[72]);
            entry.rate = le32(block + 77);
            entry.is_signed = 1;
            entry.packed = DELTA_CODED;
            entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
            entry.file_offset = uint32_t(module_tell());
        }
        module_skip(length);
        // Trailing chunks of 0 or 1 bytes are filled in but not counted.
        if (length > 1) sample_count = stored_count(k + 1);
    }
}
