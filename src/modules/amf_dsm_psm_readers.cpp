// DSMI AMF, DSM and PSM; numbers little-endian.
#include <algorithm>
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

namespace AmfHeader {
constexpr uint32_t version = 3;
constexpr uint32_t sample_count = 36;  // 1 byte
constexpr uint32_t order_count = 37;   // 1 byte
constexpr uint32_t track_count = 38;   // 2 bytes
// Up to version 8 the order table begins here: 4 channels of 2 bytes an order.
constexpr uint32_t short_header_end = 40;
// From version 9 on: the channel count, then a channel table of 16 bytes,
// 32 from version 12 on.
constexpr uint32_t channel_count = 40;
constexpr uint32_t channel_table = 41;
constexpr uint32_t channel_table_bytes = 16;
constexpr uint32_t wide_channel_table_bytes = 32;
// From version 13 on: 2 more bytes before the order table.
constexpr uint32_t version_13_bytes = 2;
}  // namespace AmfHeader
static_assert(AmfHeader::order_count == AmfHeader::sample_count + 1, "read one after the other");
static_assert(AmfHeader::track_count == AmfHeader::order_count + 1, "read one after the other");

namespace AmfSample {
constexpr uint32_t size = 65;
constexpr uint32_t name = 1;
constexpr uint32_t name_bytes = 28;  // of the field's 32
constexpr uint32_t file_name = 33;
constexpr uint32_t file_name_bytes = 12;
constexpr uint32_t length = 50;
constexpr uint32_t volume = 56;  // 0 to 64
constexpr uint32_t loop_start = 57;
constexpr uint32_t loop_end = 61;
}  // namespace AmfSample

// After the sample records: a track number (2 bytes) for each of the
// header's tracks, then tracks 1 to the highest of them, each a 3-byte
// event count and its 3-byte events; then the sample data.
namespace AmfTrack {
constexpr uint32_t count_bytes = 3;
constexpr uint32_t event_bytes = 3;
}  // namespace AmfTrack

// The first sample header lies on a 16-byte boundary below search_end and
// begins with "DSI"; without one the headers are read from fallback_start.
namespace DsmHeader {
constexpr uint32_t search_step = 16;
constexpr uint32_t search_end = 1638;
constexpr uint32_t fallback_start = 1648;
constexpr int slot_count = 31;
}  // namespace DsmHeader

namespace DsmSample {
constexpr uint32_t size = 64;
constexpr uint32_t mark = 0;  // "DSI" in the first header
constexpr uint32_t mark_bytes = 4;
constexpr uint32_t name = 4;
constexpr uint32_t name_bytes = 23;
constexpr uint32_t data_paragraph_pointer = 36;
constexpr uint32_t length = 38;      // 2 bytes
constexpr uint32_t loop_start = 40;  // 2 bytes
constexpr uint32_t loop_end = 42;    // 2 bytes
constexpr uint32_t volume = 46;      // 0 to 64
}  // namespace DsmSample

// A "DSMP" chunk: after the tag, the 4-byte chunk size and a 96-byte header;
// the data follows. Offsets from the byte after the tag.
namespace PsmSample {
constexpr uint32_t size = 100;
constexpr uint32_t name = 17;
constexpr uint32_t name_bytes = 32;
constexpr uint32_t length = 58;
constexpr uint32_t loop_start = 62;
constexpr uint32_t loop_end = 66;
constexpr uint32_t volume = 72;
constexpr uint32_t rate = 77;  // middle-C rate in Hz
}  // namespace PsmSample

constexpr uint8_t DELTA_CODED = 4;

// Steps over the AMF track table and the tracks, from the position.
void skip_amf_tracks(uint16_t tracks) {
    uint16_t highest = 0;
    for (uint32_t i = 0; i < tracks; ++i) highest = std::max(highest, read_le16());
    for (uint32_t track = 1; track <= highest; ++track) {
        if (module_tell() >= module_size()) return;  // nothing more to step over
        uint8_t count[AmfTrack::count_bytes];
        module_read(count, sizeof count);
        module_skip(uint64_t(count[0] | (count[1] << 8) | (count[2] << 16)) * AmfTrack::event_bytes);
    }
}

// Where the AMF sample records begin: the header grew with the versions.
uint32_t amf_records_start(uint8_t version, uint8_t orders) {
    uint32_t channels = 4;
    uint32_t at = AmfHeader::short_header_end;
    if (version >= 9) {
        module_seek(AmfHeader::channel_count);
        channels = read_u8();
        at = AmfHeader::channel_table +
             (version >= 12 ? AmfHeader::wide_channel_table_bytes : AmfHeader::channel_table_bytes);
    }
    if (version >= 13) at += AmfHeader::version_13_bytes;
    at += channels * orders * 2;
    if (version >= 14) at += uint32_t(orders) * 2;
    return at;
}

}  // namespace

void read_amf(ModuleTable& table) {
    module_seek(AmfHeader::version);
    const uint8_t version = read_u8();
    module_seek(AmfHeader::sample_count);
    const uint8_t announced = read_u8();
    const uint8_t orders = read_u8();
    const uint16_t tracks = read_le16();
    module_seek(amf_records_start(version, orders));
    table.count = stored_count(announced);
    for (uint32_t i = 0; i < announced; ++i) {
        uint8_t record[AmfSample::size];
        module_read(record, AmfSample::size);
        if (i >= table.count) continue;  // their data lies after that of ours
        SampleEntry& entry = table.entries[i];
        copy_text(entry.name, record + AmfSample::name, AmfSample::name_bytes);
        copy_text(entry.file_name, record + AmfSample::file_name, AmfSample::file_name_bytes);
        make_file_name_safe(entry.file_name);
        entry.length = le32(record + AmfSample::length);
        entry.volume = scale_volume64(record[AmfSample::volume]);
        entry.loop_start = le32(record + AmfSample::loop_start);
        entry.loop_end = le32(record + AmfSample::loop_end);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 0;
    }
    skip_amf_tracks(tracks);
    offsets_from(table, module_tell());
}

void read_dsm(ModuleTable& table) {
    uint32_t start = DsmHeader::fallback_start;
    for (uint32_t at = 0; at < DsmHeader::search_end; at += DsmHeader::search_step) {
        uint8_t mark[DsmSample::mark_bytes];
        module_seek(at + DsmSample::mark);
        module_read(mark, sizeof mark);
        if (std::memcmp(mark, "DSI", 3) == 0) {
            start = at;
            break;
        }
    }
    table.count = DsmHeader::slot_count;
    module_seek(start);
    for (int i = 0; i < DsmHeader::slot_count; ++i) {
        uint8_t header[DsmSample::size];
        module_read(header, DsmSample::size);
        SampleEntry& entry = table.entries[i];
        copy_text(entry.name, header + DsmSample::name, DsmSample::name_bytes);
        entry.file_offset = 16 * uint32_t(le16(header + DsmSample::data_paragraph_pointer));
        entry.length = le16(header + DsmSample::length);
        entry.loop_start = le16(header + DsmSample::loop_start);
        entry.loop_end = le16(header + DsmSample::loop_end);
        entry.volume = scale_volume64(header[DsmSample::volume]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 1;
    }
}

void read_psm(ModuleTable& table) {
    table.count = 0;
    // Every chunk is visited, also beyond the table's room, because a longer
    // chunk further on still counts the entries before it.
    for (uint32_t k = 0; find_tag("DSMP"); ++k) {
        uint8_t block[PsmSample::size];
        module_read(block, PsmSample::size);
        const uint32_t length = le32(block + PsmSample::length);
        if (k < SAMPLE_TABLE_CAPACITY) {
            SampleEntry& entry = table.entries[k];
            copy_text(entry.name, block + PsmSample::name, PsmSample::name_bytes);
            entry.length = length;
            entry.loop_start = le32(block + PsmSample::loop_start);
            entry.loop_end = le32(block + PsmSample::loop_end);
            entry.volume = uint8_t(2 * block[PsmSample::volume]);
            entry.rate = le32(block + PsmSample::rate);
            entry.is_signed = 1;
            entry.packed = DELTA_CODED;
            entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
            entry.file_offset = uint32_t(module_tell());
        }
        module_skip(length);
        // Trailing chunks of 0 or 1 bytes are filled in but not counted.
        if (length > 1) table.count = stored_count(k + 1);
    }
}
