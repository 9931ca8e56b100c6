// X-Tracker (DMF) and Oktalyzer (OKT): chunked formats whose readers hunt
// for the chunk tags they need instead of walking the chunk structure.
#include <algorithm>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"
#include "modules/user_reports.h"
#include "platform/platform.h"

namespace {

// After the "SMPI" tag: the chunk length, the sample count (1 byte), then
// per sample a name length byte, the name and the sample fields.
namespace DmfSmpiChunk {
constexpr uint32_t chunk_length_bytes = 4;
}  // namespace DmfSmpiChunk

// The fields after a sample's name.
namespace DmfSample {
constexpr uint32_t name_bytes = 32;  // kept of a longer name
constexpr uint32_t size = 16;
constexpr uint32_t length = 0;
constexpr uint32_t loop_start = 4;
constexpr uint32_t loop_end = 8;
constexpr uint32_t rate = 12;    // 2 bytes
constexpr uint32_t volume = 14;  // 0 to 255
constexpr uint32_t flags = 15;
constexpr uint8_t loop_flag = 1;
constexpr uint8_t delta_coded_flag = 4;
constexpr uint32_t unused_bytes = 6;  // after the fields
}  // namespace DmfSample

// After the "SMPD" tag: the chunk length, then per sample a 4-byte field
// and the sample's data.
namespace DmfSmpdChunk {
constexpr uint32_t chunk_length_bytes = 4;
constexpr uint32_t sample_field_bytes = 4;
}  // namespace DmfSmpdChunk

// Numbers big-endian.
namespace OktHeader {
constexpr uint32_t directory_length = 28;  // 4 bytes
constexpr uint32_t sample_records = 32;
}  // namespace OktHeader

namespace OktSample {
constexpr uint32_t size = 32;
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 20;
constexpr uint32_t length = 20;
constexpr uint32_t repeat_start = 24;   // 2 bytes
constexpr uint32_t repeat_length = 26;  // 2 bytes
constexpr uint32_t volume = 29;         // 0 to 64
}  // namespace OktSample

constexpr uint8_t OKT_NOTICE_COLOUR = 9;  // light blue

}  // namespace

void read_dmf(ModuleTable& table) {
    // Only a tag that begins where detection stopped, or later, counts.
    if (!search_tag("SMPI", true)) {
        table.count = 0;
        return;
    }
    module_skip(DmfSmpiChunk::chunk_length_bytes);
    const uint8_t announced = read_u8();
    table.count = stored_count(announced);
    for (uint32_t i = 0; i < announced; ++i) {
        const uint8_t name_length = read_u8();
        if (i >= table.count) {
            // No room: stepped over, so the "SMPD" search starts where it should.
            module_skip(uint32_t(name_length) + DmfSample::size + DmfSample::unused_bytes);
            continue;
        }
        SampleEntry& entry = table.entries[i];
        const uint32_t kept = std::min<uint32_t>(name_length, DmfSample::name_bytes);
        uint8_t name[DmfSample::name_bytes];
        module_read(name, kept);
        copy_text(entry.name, name, kept);
        module_skip(name_length - kept);
        uint8_t fields[DmfSample::size];
        module_read(fields, DmfSample::size);
        entry.length = le32(fields + DmfSample::length);
        entry.loop_start = le32(fields + DmfSample::loop_start);
        entry.loop_end = le32(fields + DmfSample::loop_end);
        entry.rate = le16(fields + DmfSample::rate);
        entry.volume = fields[DmfSample::volume];
        entry.looping = fields[DmfSample::flags] & DmfSample::loop_flag;
        entry.packed = fields[DmfSample::flags] & DmfSample::delta_coded_flag;
        module_skip(DmfSample::unused_bytes);
    }
    if (!find_tag("SMPD")) {
        // Without the data chunk the samples cannot be placed: they stay
        // listed, empty, rather than pointing at bytes that are not theirs.
        for (int i = 0; i < table.count; ++i) {
            table.entries[i].length = 0;
            table.entries[i].file_offset = 0;
        }
        return;
    }
    // Past the chunk length and the first sample's 4-byte field.
    uint32_t at = uint32_t(module_tell()) + DmfSmpdChunk::chunk_length_bytes + DmfSmpdChunk::sample_field_bytes;
    for (int i = 0; i < table.count; ++i) {
        table.entries[i].file_offset = at;
        at += table.entries[i].length + DmfSmpdChunk::sample_field_bytes;
    }
}

void read_okt(ModuleTable& table) {
    module_seek(OktHeader::directory_length);
    const uint32_t announced = read_be32() / OktSample::size;
    table.count = stored_count(announced);
    module_seek(OktHeader::sample_records);
    for (int i = 0; i < table.count; ++i) {
        uint8_t record[OktSample::size];
        module_read(record, OktSample::size);
        SampleEntry& entry = table.entries[i];
        copy_text(entry.name, record + OktSample::name, OktSample::name_bytes);
        entry.length = be32(record + OktSample::length);
        // The repeat is a byte count here, not words.
        entry.loop_start = be16(record + OktSample::repeat_start);
        entry.loop_end = entry.loop_start + be16(record + OktSample::repeat_length);
        entry.volume = scale_volume64(record[OktSample::volume]);
        entry.is_signed = 1;
    }
    // The search starts after every record, also those without room.
    module_seek(OktHeader::sample_records + uint64_t(announced) * OktSample::size);
    // Reading through all the sample data takes a moment: a notice that
    // needs no key, its wait satisfied by the pushed-back character.
    console_ungetch('i');
    show_notice("Reading OKT sample info...", OKT_NOTICE_COLOUR);
    for (int i = 0; i < table.count; ++i) {
        if (!find_tag("SBOD")) {
            table.count = uint16_t(i);
            return;
        }
        SampleEntry& entry = table.entries[i];
        entry.length = read_be32();
        entry.file_offset = uint32_t(module_tell());
    }
}
