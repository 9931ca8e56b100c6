// Scream Tracker 3 (S3M), the S3M variant that also carries the Scream
// Tracker 2 mark, and Scream Tracker 2 (STM).
#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

namespace S3mHeader {
constexpr uint32_t order_count = 32;       // 2 bytes
constexpr uint32_t instrument_count = 34;  // 2 bytes
constexpr uint32_t file_format = 42;       // low byte: 1 signed samples, 2 unsigned
// The order list begins here; the instrument paragraph pointers follow it.
constexpr uint32_t order_list = 96;
}  // namespace S3mHeader
static_assert(S3mHeader::instrument_count == S3mHeader::order_count + 2, "read one after the other");

namespace S3mVariantHeader {
constexpr uint32_t order_count = 48;       // 2 bytes
constexpr uint32_t instrument_count = 50;  // 2 bytes
// The instrument paragraph pointers lie at 2 bytes an order past this,
// rounded up to a paragraph.
constexpr uint32_t pointer_base = 64;
}  // namespace S3mVariantHeader
static_assert(S3mVariantHeader::instrument_count == S3mVariantHeader::order_count + 2, "read one after the other");

// The instrument header that an instrument paragraph pointer addresses.
namespace S3mInstrument {
constexpr uint32_t size = 80;
constexpr uint32_t dos_file_name = 1;
constexpr uint32_t dos_file_name_bytes = 12;
// The low 16 bits; the top byte at 13 is ignored.
constexpr uint32_t data_paragraph_pointer = 14;
constexpr uint32_t length = 16;
constexpr uint32_t loop_begin = 20;
constexpr uint32_t loop_end = 24;
constexpr uint32_t volume = 28;  // 0 to 64
constexpr uint32_t pack = 30;    // 4: ModPlug's 4-bit ADPCM
constexpr uint32_t flags = 31;   // bit 0: loop
constexpr uint32_t c2_speed = 32;
constexpr uint32_t sample_name = 48;
constexpr uint32_t sample_name_bytes = 28;
}  // namespace S3mInstrument

namespace StmHeader {
constexpr uint32_t sample_records = 48;
constexpr int slot_count = 31;
}  // namespace StmHeader

namespace StmSample {
constexpr uint32_t size = 32;
// The 12-byte file name field, its zero byte and the disk number.
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 14;
constexpr uint32_t data_paragraph = 14;  // where the data lies, in 16-byte paragraphs
constexpr uint32_t length = 16;
constexpr uint32_t loop_start = 18;
constexpr uint32_t loop_end = 20;
constexpr uint32_t volume = 22;  // 0 to 64
constexpr uint32_t c3_speed = 24;
}  // namespace StmSample

constexpr uint8_t ADPCM_PACKED = 4;

// Fills an entry from the instrument header that instrument pointer
// `paragraph` addresses; is_signed is the caller's, but for data ModPlug
// packed, which is decoded into the image as signed values.
void read_instrument(SampleEntry& entry, uint16_t paragraph) {
    uint8_t header[S3mInstrument::size];
    module_seek(16 * uint32_t(paragraph));
    module_read(header, S3mInstrument::size);
    entry.file_offset = 16 * uint32_t(le16(header + S3mInstrument::data_paragraph_pointer));
    entry.length = le32(header + S3mInstrument::length);
    entry.loop_start = le32(header + S3mInstrument::loop_begin);
    entry.loop_end = le32(header + S3mInstrument::loop_end);
    entry.volume = scale_volume64(header[S3mInstrument::volume]);
    entry.looping = header[S3mInstrument::flags] & 1;
    entry.rate = le32(header + S3mInstrument::c2_speed);
    entry.tuning = TUNING_C5_SPEED;
    entry.c5_speed = le32(header + S3mInstrument::c2_speed);
    copy_text(entry.name, header + S3mInstrument::sample_name, S3mInstrument::sample_name_bytes);
    if (header[S3mInstrument::dos_file_name] != 0) {
        copy_text(entry.file_name, header + S3mInstrument::dos_file_name, S3mInstrument::dos_file_name_bytes);
        make_file_name_safe(entry.file_name);
    }
    if (header[S3mInstrument::pack] == ADPCM_PACKED && entry.length > 0) {
        decode_adpcm_sample(entry, entry.file_offset, entry.length);
    }
}

}  // namespace

void read_s3m(ModuleTable& table) {
    module_seek(S3mHeader::file_format);
    const uint8_t is_signed = read_u8() & 1;
    module_seek(S3mHeader::order_count);
    const uint16_t orders = read_le16();
    table.count = stored_count(read_le16());
    for (int i = 0; i < table.count; ++i) {
        module_seek(S3mHeader::order_list + uint32_t(orders) + 2 * uint32_t(i));
        read_instrument(table.entries[i], read_le16());
        if (!table.entries[i].in_image) table.entries[i].is_signed = is_signed;
    }
}

void read_s3m_variant(ModuleTable& table) {
    module_seek(S3mVariantHeader::order_count);
    const uint16_t orders = read_le16();
    table.count = stored_count(read_le16());
    const uint32_t pointers = (2 * uint32_t(orders) + S3mVariantHeader::pointer_base + 15) & ~uint32_t(15);
    for (int i = 0; i < table.count; ++i) {
        module_seek(pointers + 2 * uint32_t(i));
        SampleEntry& entry = table.entries[i];
        read_instrument(entry, read_le16());
        entry.is_signed = 1;  // also of the decoded ADPCM
        if (entry.loop_start == 0 && entry.loop_end == 0) entry.looping = 0;
    }
}

void read_stm(ModuleTable& table) {
    table.count = StmHeader::slot_count;
    module_seek(StmHeader::sample_records);
    for (int i = 0; i < StmHeader::slot_count; ++i) {
        uint8_t record[StmSample::size];
        module_read(record, StmSample::size);
        SampleEntry& entry = table.entries[i];
        copy_text(entry.name, record + StmSample::name, StmSample::name_bytes);
        // The data lies where the record says; the filler that rounds it to
        // whole paragraphs is not part of the sample.
        entry.file_offset = 16 * uint32_t(le16(record + StmSample::data_paragraph));
        entry.length = le16(record + StmSample::length);
        entry.loop_start = le16(record + StmSample::loop_start);
        entry.loop_end = le16(record + StmSample::loop_end);
        entry.looping = (entry.loop_start == 0 && entry.loop_end == 0xFFFF) ? 0 : 1;
        entry.volume = scale_volume64(record[StmSample::volume]);
        entry.rate = le16(record + StmSample::c3_speed);
        entry.is_signed = 1;
    }
}
