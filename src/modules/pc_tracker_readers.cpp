// Composer 669, MultiTracker (MTM), UltraTracker (ULT) and Farandole (FAR):
// fixed-layout sample directories, numbers little-endian.
#include <cstring>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"

namespace {

namespace Header669 {
constexpr uint32_t sample_count = 110;   // 1 byte
constexpr uint32_t pattern_count = 111;  // 1 byte
constexpr uint32_t sample_records = 497;
// The patterns follow the sample records, the data the patterns.
constexpr uint32_t pattern_bytes = 64 * 8 * 3;  // 64 rows of 8 channels, 3 bytes a note
}  // namespace Header669

namespace Sample669 {
constexpr uint32_t size = 25;
// The 13-byte file name field, zero-terminated: both name and file name.
constexpr uint32_t file_name = 0;
constexpr uint32_t file_name_bytes = 12;
constexpr uint32_t length = 13;
constexpr uint32_t loop_start = 17;  // 4 bytes, of which the low 16 bits are kept
constexpr uint32_t loop_end = 21;    // 4 bytes, of which the low 16 bits are kept
}  // namespace Sample669

namespace MtmHeader {
constexpr uint32_t track_count = 24;    // 2 bytes
constexpr uint32_t last_pattern = 26;   // 1 byte
constexpr uint32_t comment_length = 28; // 2 bytes
constexpr uint32_t sample_count = 30;   // 1 byte
constexpr uint32_t sample_records = 66;
// After the sample records: the order list, the tracks, the tracks of each
// pattern, the comment, then the data.
constexpr uint32_t order_bytes = 128;
constexpr uint32_t track_bytes = 64 * 3;    // 64 rows, 3 bytes a note
constexpr uint32_t pattern_bytes = 32 * 2;  // a track number per channel
}  // namespace MtmHeader

namespace MtmSample {
constexpr uint32_t size = 37;
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 22;
constexpr uint32_t length = 22;
constexpr uint32_t loop_start = 26;
constexpr uint32_t loop_end = 30;
constexpr uint32_t volume = 35;  // 0 to 64
}  // namespace MtmSample

namespace UltHeader {
// "MAS_UTrack_V00" and the version digit.
constexpr uint32_t mark = 0;
constexpr uint32_t mark_bytes = 15;
constexpr uint32_t version_digit = 14;
constexpr uint32_t text_line_count = 47;  // 1 byte
// The text lines follow the count; the sample count (1 byte) follows them,
// and the sample records follow it.
constexpr uint32_t text_line_size = 32;
// After the sample records: 256 orders, the channel count less one, the
// pattern count less one, from version 3 on a pan position a channel, then
// the notes of each channel through all patterns, and the data.
constexpr uint32_t order_bytes = 256;
constexpr uint8_t first_pan_version = '3';
constexpr uint32_t rows = 64;
constexpr uint32_t note_bytes = 5;
// A repeated note: this byte, the count, then the note's 5 bytes.
constexpr uint8_t repeat_mark = 0xFC;
}  // namespace UltHeader

namespace UltSample {
constexpr uint32_t size = 64;
// From version 4 on a 2-byte C2 frequency follows the flags byte.
constexpr uint32_t size_with_frequency = 66;
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 32;
constexpr uint32_t dos_file_name = 32;
constexpr uint32_t dos_file_name_bytes = 12;
constexpr uint32_t loop_start = 44;
constexpr uint32_t loop_end = 48;
constexpr uint32_t size_start = 52;
constexpr uint32_t size_end = 56;
constexpr uint32_t volume = 60;  // 0 to 255
constexpr uint32_t flags = 61;   // greater than 4: loop
}  // namespace UltSample

namespace FarHeader {
constexpr uint32_t pattern_start = 47;     // 2 bytes: where the pattern data begins
constexpr uint32_t song_text_length = 96;  // 2 bytes
// The song text begins at 98; 259 bytes after it come the pattern lengths.
constexpr uint32_t pattern_lengths = 357;
constexpr int pattern_count = 256;  // 2 bytes each
// The sample map lies right after the pattern data; a set bit marks a
// present slot, whose sample header and data follow in slot order.
constexpr uint32_t sample_map_bytes = 8;
constexpr int slot_count = 64;
}  // namespace FarHeader

namespace FarSample {
constexpr uint32_t size = 48;  // the sample's data follows it
constexpr uint32_t name = 0;
constexpr uint32_t name_bytes = 27;  // of the field's 32
constexpr uint32_t length = 32;
constexpr uint32_t volume = 37;  // 0 to 15
constexpr uint32_t loop_start = 38;
constexpr uint32_t loop_end = 42;
constexpr uint32_t loop_mode = 47;  // bit 3: loop
}  // namespace FarSample

constexpr uint32_t LONGEST_RECORD = UltSample::size_with_frequency;

// Reads `announced` records of `size` bytes from the position, filling the
// table's entries with `fill`; the records it has no room for are stepped
// over (their data lies after that of the stored entries).
template <typename Fill>
void read_directory(ModuleTable& table, uint32_t announced, uint32_t size, Fill fill) {
    table.count = stored_count(announced);
    for (uint32_t i = 0; i < announced; ++i) {
        uint8_t record[LONGEST_RECORD];
        module_read(record, size);
        if (i < table.count) fill(table.entries[i], record);
    }
}

// Steps over the notes of every channel, each channel's rows running on
// through all patterns; a repeated note stands for `count` rows (0 for one).
void skip_ult_notes(uint32_t channels, uint32_t patterns) {
    const uint32_t rows = UltHeader::rows * patterns;
    for (uint32_t channel = 0; channel < channels; ++channel) {
        for (uint32_t row = 0; row < rows;) {
            uint32_t count = 1;
            if (read_u8() == UltHeader::repeat_mark) {
                count = read_u8();
                if (count == 0) count = 1;
                module_skip(1);
            }
            module_skip(UltHeader::note_bytes - 1);
            row += count;
            // Past the end of the file nothing more is there to step over.
            if (module_tell() > module_size()) return;
        }
    }
}

}  // namespace

void read_669(ModuleTable& table) {
    module_seek(Header669::sample_count);
    const uint8_t announced = read_u8();
    module_seek(Header669::sample_records);
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record + Sample669::file_name, Sample669::file_name_bytes);
        copy_text(entry.file_name, record + Sample669::file_name, Sample669::file_name_bytes);
        make_file_name_safe(entry.file_name);
        entry.length = le32(record + Sample669::length);
        entry.loop_start = le32(record + Sample669::loop_start) & 0xFFFF;
        entry.loop_end = le32(record + Sample669::loop_end) & 0xFFFF;
        entry.volume = 255;
        // No loop is marked by a loop end of 0xFFFFF, cut here to 0xFFFF.
        entry.looping = (entry.loop_start == 0 && entry.loop_end == 0xFFFF) ? 0 : 1;
        entry.is_signed = 0;
    };
    read_directory(table, announced, Sample669::size, fill);
    module_seek(Header669::pattern_count);
    const uint8_t patterns = read_u8();
    offsets_from(table, Header669::sample_records + uint64_t(Sample669::size) * announced +
                 uint64_t(Header669::pattern_bytes) * patterns);
}

void read_mtm(ModuleTable& table) {
    module_seek(MtmHeader::sample_count);
    const uint8_t announced = read_u8();
    module_seek(MtmHeader::sample_records);
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record + MtmSample::name, MtmSample::name_bytes);
        entry.length = le32(record + MtmSample::length);
        entry.loop_start = le32(record + MtmSample::loop_start);
        entry.loop_end = le32(record + MtmSample::loop_end);
        entry.volume = scale_volume64(record[MtmSample::volume]);
        entry.looping = (entry.loop_start != 0 || entry.loop_end != 0) ? 1 : 0;
        entry.is_signed = 0;
    };
    read_directory(table, announced, MtmSample::size, fill);
    module_seek(MtmHeader::track_count);
    const uint16_t tracks = read_le16();
    module_seek(MtmHeader::last_pattern);
    const uint8_t last_pattern = read_u8();
    module_seek(MtmHeader::comment_length);
    const uint16_t comment = read_le16();
    offsets_from(table, MtmHeader::sample_records + uint64_t(MtmSample::size) * announced + MtmHeader::order_bytes +
                 uint64_t(MtmHeader::track_bytes) * tracks +
                 uint64_t(MtmHeader::pattern_bytes) * (uint32_t(last_pattern) + 1) + comment);
}

void read_ult(ModuleTable& table) {
    uint8_t mark[UltHeader::mark_bytes];
    module_seek(UltHeader::mark);
    module_read(mark, sizeof mark);
    const uint8_t version = mark[UltHeader::version_digit];
    const bool with_frequency =
        std::memcmp(mark, "MAS_UTrack_V00", UltHeader::version_digit) == 0 && version >= '4' && version <= '9';
    module_seek(UltHeader::text_line_count);
    const uint8_t text_lines = read_u8();
    module_skip(UltHeader::text_line_size * uint32_t(text_lines));
    const uint8_t announced = read_u8();
    auto fill = [](SampleEntry& entry, const uint8_t* record) {
        copy_text(entry.name, record + UltSample::name, UltSample::name_bytes);
        copy_text(entry.file_name, record + UltSample::dos_file_name, UltSample::dos_file_name_bytes);
        make_file_name_safe(entry.file_name);
        entry.loop_start = le32(record + UltSample::loop_start);
        entry.loop_end = le32(record + UltSample::loop_end);
        entry.length = le32(record + UltSample::size_end) - le32(record + UltSample::size_start);
        entry.volume = record[UltSample::volume];
        entry.looping = record[UltSample::flags] > 4 ? 1 : 0;
        entry.is_signed = 1;
    };
    const uint32_t record_size = with_frequency ? UltSample::size_with_frequency : UltSample::size;
    read_directory(table, announced, record_size, fill);
    module_skip(UltHeader::order_bytes);
    const uint32_t channels = uint32_t(read_u8()) + 1;
    const uint32_t patterns = uint32_t(read_u8()) + 1;
    if (version >= UltHeader::first_pan_version) module_skip(channels);
    skip_ult_notes(channels, patterns);
    offsets_from(table, module_tell());
}

void read_far(ModuleTable& table) {
    module_seek(FarHeader::pattern_start);
    const uint16_t pattern_start = read_le16();
    module_seek(FarHeader::song_text_length);
    const uint16_t text_length = read_le16();
    module_seek(FarHeader::pattern_lengths + uint32_t(text_length));
    uint32_t pattern_bytes = 0;
    for (int i = 0; i < FarHeader::pattern_count; ++i) pattern_bytes += read_le16();
    uint8_t map[FarHeader::sample_map_bytes];
    module_seek(uint32_t(pattern_start) + pattern_bytes);
    module_read(map, sizeof map);
    table.count = 0;
    for (int slot = 0; slot < FarHeader::slot_count; ++slot) {
        if ((map[slot / 8] & (1 << (slot % 8))) == 0) continue;
        uint8_t header[FarSample::size];
        module_read(header, FarSample::size);
        SampleEntry& entry = table.entries[table.count];
        entry.file_offset = uint32_t(module_tell());
        copy_text(entry.name, header + FarSample::name, FarSample::name_bytes);
        entry.length = le32(header + FarSample::length);
        entry.volume = uint8_t(header[FarSample::volume] * 255 / 15);
        entry.loop_start = le32(header + FarSample::loop_start);
        entry.loop_end = le32(header + FarSample::loop_end);
        entry.looping = (header[FarSample::loop_mode] >> 3) & 1;
        entry.is_signed = 1;
        module_skip(entry.length);
        ++table.count;
    }
}
