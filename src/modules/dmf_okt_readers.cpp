// X-Tracker (DMF) and Oktalyzer (OKT): chunked formats whose readers hunt
// for the chunk tags they need instead of walking the chunk structure.
#include <algorithm>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"
#include "platform/keyboard.h"
#include "ui/message_box.h"

namespace {

constexpr uint32_t DMF_NAME_LIMIT = 32;
constexpr uint32_t DMF_RECORD_FIELDS = 16;
constexpr uint32_t DMF_RECORD_UNUSED = 6;
constexpr uint8_t DMF_LOOP = 1;
constexpr uint8_t DMF_DELTA_CODED = 4;

constexpr uint32_t OKT_DIRECTORY_LENGTH = 28;
constexpr uint32_t OKT_RECORDS = 32;
constexpr uint32_t OKT_RECORD_SIZE = 32;
constexpr uint8_t OKT_NOTICE_COLOUR = 9;  // light blue

}  // namespace

void read_dmf() {
    // Only a tag that begins where detection stopped, or later, counts.
    if (!search_tag("SMPI", true)) {
        sample_count = 0;
        return;
    }
    module_skip(4);
    const uint8_t announced = read_u8();
    sample_count = stored_count(announced);
    for (uint32_t i = 0; i < announced; ++i) {
        const uint8_t name_length = read_u8();
        if (i >= sample_count) {
            // No room: stepped over, so the "SMPD" search starts where it should.
            module_skip(uint32_t(name_length) + DMF_RECORD_FIELDS + DMF_RECORD_UNUSED);
            continue;
        }
        SampleEntry& entry = SampleTable[i];
        const uint32_t kept = std::min<uint32_t>(name_length, DMF_NAME_LIMIT);
        uint8_t name[DMF_NAME_LIMIT];
        module_read(name, kept);
        copy_text(entry.name, name, kept);
        module_skip(name_length - kept);
        uint8_t fields[DMF_RECORD_FIELDS];
        module_read(fields, DMF_RECORD_FIELDS);
        entry.length = le32(fields);
        entry.loop_start = le32(fields + 4);
        entry.loop_end = le32(fields + 8);
        entry.rate = le16(fields + 12);
        entry.volume = fields[14];
        entry.looping = fields[15] & DMF_LOOP;
        entry.packed = fields[15] & DMF_DELTA_CODED;
        module_skip(DMF_RECORD_UNUSED);
    }
    if (!find_tag("SMPD")) {
        // Without the data chunk the samples cannot be placed: they stay
        // listed, empty, rather than pointing at bytes that are not theirs.
        for (int i = 0; i < sample_count; ++i) {
            SampleTable[i].length = 0;
            SampleTable[i].file_offset = 0;
        }
        return;
    }
    // Past the chunk length and the first sample's 4-byte field.
    uint32_t at = uint32_t(module_tell()) + 8;
    for (int i = 0; i < sample_count; ++i) {
        SampleTable[i].file_offset = at;
        at += SampleTable[i].length + 4;
    }
}

void read_okt() {
    module_seek(OKT_DIRECTORY_LENGTH);
    const uint32_t announced = read_be32() / OKT_RECORD_SIZE;
    sample_count = stored_count(announced);
    module_seek(OKT_RECORDS);
    for (int i = 0; i < sample_count; ++i) {
        uint8_t record[OKT_RECORD_SIZE];
        module_read(record, OKT_RECORD_SIZE);
        SampleEntry& entry = SampleTable[i];
        copy_text(entry.name, record, 20);
        entry.length = be32(record + 20);
        // The repeat is a byte count here, not words.
        entry.loop_start = be16(record + 24);
        entry.loop_end = entry.loop_start + be16(record + 26);
        entry.volume = scale_volume64(record[29]);
        entry.is_signed = 1;
    }
    // The search starts after every record, also those without room.
    module_seek(OKT_RECORDS + uint64_t(announced) * OKT_RECORD_SIZE);
    // Reading through all the sample data takes a moment: a notice that
    // needs no key, its wait satisfied by the pushed-back character.
    console_ungetch('i');
    message_box("Reading OKT sample info...", OKT_NOTICE_COLOUR);
    for (int i = 0; i < sample_count; ++i) {
        if (!find_tag("SBOD")) {
            sample_count = uint16_t(i);
            return;
        }
        SampleEntry& entry = SampleTable[i];
        entry.length = read_be32();
        entry.file_offset = uint32_t(module_tell());
    }
}
