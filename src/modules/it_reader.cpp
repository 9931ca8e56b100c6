// Impulse Tracker modules (IT), as ITTECH.TXT lays them out: a header with
// the sample count, a table of pointers to the 80-byte sample headers, and
// each header's pointer to its data. Data is 8- or 16-bit, signed or
// unsigned, mono or stereo (the left channel's data, then the right's),
// stored plainly or compressed (IT 2.14, or 2.15 with its second
// integration). Plainly stored mono data stays in the file; the rest is
// decoded into the module's image.
#include <cstring>
#include <vector>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"
#include "modules/sample_decoding.h"

namespace {

namespace ItHeader {
constexpr uint32_t order_count = 0x20;       // 2 bytes
constexpr uint32_t instrument_count = 0x22;  // 2 bytes
constexpr uint32_t sample_count = 0x24;      // 2 bytes
constexpr uint32_t orders = 0xC0;  // then 4-byte instrument and sample header pointers
constexpr uint32_t size = 0xC0;
}  // namespace ItHeader

namespace ItSample {
constexpr char id[] = "IMPS";
constexpr uint32_t dos_file_name = 0x04;
constexpr uint32_t dos_file_name_bytes = 12;
constexpr uint32_t flags = 0x12;
constexpr uint32_t volume = 0x13;  // 0 to 64
constexpr uint32_t name = 0x14;
constexpr uint32_t name_bytes = 26;
constexpr uint32_t convert = 0x2E;    // bit 0 signed; bit 2 (compressed data) IT 2.15
constexpr uint32_t length = 0x30;     // frames
constexpr uint32_t loop_begin = 0x34; // frames
constexpr uint32_t loop_end = 0x38;   // frames, the first one after the loop
constexpr uint32_t c5_speed = 0x3C;
constexpr uint32_t data_pointer = 0x48;
constexpr uint32_t size = 0x50;
constexpr uint8_t has_data = 0x01, sixteen_bit = 0x02, stereo = 0x04, compressed = 0x08, loop = 0x10;
constexpr uint8_t signed_data = 0x01, it215 = 0x04;
constexpr uint8_t sustain_loop = 0x20, ping_pong_loop = 0x40, ping_pong_sustain = 0x80;
constexpr uint32_t sustain_begin = 0x40;  // frames
constexpr uint32_t sustain_end = 0x44;    // frames, the first one after the loop
}  // namespace ItSample

bool is_blank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ') return false;
    }
    return true;
}

void put_le16(uint8_t* at, int16_t value) {
    at[0] = uint8_t(uint16_t(value));
    at[1] = uint8_t(uint16_t(value) >> 8);
}

// One channel's compressed blocks from `position` on, for `frames` frames:
// the stream and where the next channel's blocks begin. A block the file
// does not hold whole ends the stream.
std::vector<uint8_t> read_blocks(uint64_t& position, uint32_t frames, uint32_t block_frames) {
    std::vector<uint8_t> stream;
    for (uint32_t decoded = 0; decoded < frames && position + 2 <= module_size(); decoded += block_frames) {
        module_seek(position);
        const uint16_t count = read_le16();
        if (position + 2 + count > module_size()) break;
        const size_t at = stream.size();
        stream.resize(at + 2 + count);
        stream[at] = uint8_t(count);
        stream[at + 1] = uint8_t(count >> 8);
        module_read(stream.data() + at + 2, count);
        position += 2 + uint64_t(count);
    }
    return stream;
}

// One channel's values, decoded or copied, as 16-bit values (8-bit samples
// keep their byte in the low half).
std::vector<int16_t> read_channel(uint64_t& position, uint32_t frames, bool wide, bool compressed, bool it215) {
    std::vector<int16_t> values;
    if (compressed) {
        std::vector<uint8_t> stream = read_blocks(position, frames, wide ? IT_BLOCK_FRAMES_16 : IT_BLOCK_FRAMES_8);
        // Every value takes one bit of the stream at least: a length beyond
        // that is not in the file.
        const uint64_t most = uint64_t(stream.size()) * 8;
        if (frames > most) frames = uint32_t(most);
        values.assign(frames, 0);
        if (wide) {
            it_decompress16(stream.data(), stream.size(), values.data(), frames, it215);
        } else {
            std::vector<int8_t> bytes(frames);
            it_decompress8(stream.data(), stream.size(), bytes.data(), frames, it215);
            for (uint32_t i = 0; i < frames; ++i) values[i] = bytes[i];
        }
        return values;
    }
    const uint32_t value_bytes = wide ? 2 : 1;
    const uint64_t left = position < module_size() ? module_size() - position : 0;
    if (uint64_t(frames) * value_bytes > left) frames = uint32_t(left / value_bytes);
    std::vector<uint8_t> bytes(size_t(frames) * value_bytes);
    module_seek(position);
    module_read(bytes.data(), uint32_t(bytes.size()));
    position += bytes.size();
    values.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) values[i] = wide ? int16_t(le16(&bytes[2 * i])) : int16_t(int8_t(bytes[i]));
    return values;
}

// Decodes a sample into the image, both channels interleaved; the frames
// it holds (fewer than announced when the file ends early).
uint32_t decode_into_image(SampleEntry& entry, uint64_t position, uint32_t frames, bool compressed, bool it215) {
    const bool wide = entry.sixteen_bit;
    std::vector<int16_t> left = read_channel(position, frames, wide, compressed, it215);
    std::vector<int16_t> right;
    if (entry.stereo) {
        right = read_channel(position, frames, wide, compressed, it215);
        if (right.size() < left.size()) left.resize(right.size());
    }
    const uint32_t kept = uint32_t(left.size());
    const uint32_t value_bytes = wide ? 2 : 1;
    uint32_t offset = 0;
    uint8_t* out = image_extend(size_t(kept) * frame_bytes(entry), offset);
    if (out == nullptr) return 0;
    for (uint32_t f = 0; f < kept; ++f) {
        for (uint32_t c = 0; c < (entry.stereo ? 2u : 1u); ++c) {
            const int16_t v = c == 0 ? left[f] : right[f];
            if (wide) put_le16(out, v); else *out = uint8_t(v);
            out += value_bytes;
        }
    }
    entry.file_offset = offset;
    entry.in_image = 1;
    return kept;
}

void read_sample(SampleEntry& entry, const uint8_t* h) {
    copy_text(entry.name, h + ItSample::name, ItSample::name_bytes);
    char file_name[ItSample::dos_file_name_bytes + 1];
    copy_text(file_name, h + ItSample::dos_file_name, ItSample::dos_file_name_bytes);
    if (file_name[0] != '\0' && !is_blank(file_name)) {
        std::memcpy(entry.file_name, file_name, sizeof file_name);
        make_file_name_safe(entry.file_name);
    }
    const uint8_t flags = h[ItSample::flags];
    const uint8_t convert = h[ItSample::convert];
    entry.volume = scale_volume64(h[ItSample::volume] > 64 ? 64 : h[ItSample::volume]);
    entry.rate = le32(h + ItSample::c5_speed);
    entry.is_signed = (convert & ItSample::signed_data) ? 1 : 0;
    entry.sixteen_bit = (flags & ItSample::sixteen_bit) ? 1 : 0;
    entry.stereo = (flags & ItSample::stereo) ? 1 : 0;
    if (std::memcmp(h, ItSample::id, 4) != 0) return;

    uint32_t frames = le32(h + ItSample::length);
    const uint64_t position = le32(h + ItSample::data_pointer);
    // Some modules clear the flag that marks a sample's data while its
    // header still gives the length and the place of data that is there:
    // such a sample is read too. Without a place or a length it is empty.
    if (!(flags & ItSample::has_data) && (frames == 0 || position == 0)) return;
    const uint32_t unit = frame_bytes(entry);
    if (frames > 0xFFFFFFFFu / unit) frames = 0xFFFFFFFFu / unit;
    const bool compressed = (flags & ItSample::compressed) != 0;
    if (!compressed && !entry.stereo) {
        // Plainly stored: copied from the file as it lies.
        const uint64_t left = position < module_size() ? module_size() - position : 0;
        if (uint64_t(frames) * unit > left) frames = uint32_t(left / unit);
        entry.file_offset = uint32_t(position);
    } else {
        frames = decode_into_image(entry, position, frames, compressed, (convert & ItSample::it215) != 0);
    }
    entry.length = frames * unit;

    uint32_t loop_begin = le32(h + ItSample::loop_begin), loop_end = le32(h + ItSample::loop_end);
    if (loop_end > frames) loop_end = frames;
    if (loop_begin > loop_end) loop_begin = loop_end;
    entry.loop_start = loop_begin * unit;
    entry.loop_end = loop_end * unit;
    entry.looping = (flags & ItSample::loop) && loop_end > loop_begin ? 1 : 0;
    entry.loop_kind = (flags & ItSample::ping_pong_loop) ? LOOP_PING_PONG : LOOP_FORWARD;
    entry.tuning = TUNING_C5_SPEED;
    entry.c5_speed = le32(h + ItSample::c5_speed);
    uint32_t sustain_begin = le32(h + ItSample::sustain_begin), sustain_end = le32(h + ItSample::sustain_end);
    if (sustain_end > frames) sustain_end = frames;
    if (sustain_begin > sustain_end) sustain_begin = sustain_end;
    entry.sustain_start = sustain_begin * unit;
    entry.sustain_end = sustain_end * unit;
    entry.sustain_looping = (flags & ItSample::sustain_loop) && sustain_end > sustain_begin ? 1 : 0;
    entry.sustain_kind = (flags & ItSample::ping_pong_sustain) ? LOOP_PING_PONG : LOOP_FORWARD;
}

}  // namespace

bool read_it(ModuleTable& table) {
    uint8_t header[ItHeader::size];
    module_seek(0);
    module_read(header, sizeof header);
    if (std::memcmp(header, "IMPM", 4) != 0) return false;
    const uint16_t orders = le16(header + ItHeader::order_count);
    const uint16_t instruments = le16(header + ItHeader::instrument_count);
    table.count = stored_count_in_table(table, le16(header + ItHeader::sample_count));
    const uint64_t pointers = ItHeader::orders + uint64_t(orders) + 4ull * instruments;
    for (uint16_t i = 0; i < table.count; ++i) {
        module_seek(pointers + 4ull * i);
        const uint32_t at = read_le32();
        uint8_t h[ItSample::size];
        module_seek(at);
        module_read(h, sizeof h);
        read_sample(table.entries[i], h);
    }
    return true;
}
