#include "export/sample_headers.h"

#include <cstring>

#include "export/save_sample.h"
#include "platform/platform.h"

namespace {

void put_u16(uint8_t* at, uint32_t value) { riff_put16(at, value); }
void put_u32(uint8_t* at, uint32_t value) { riff_put32(at, value); }

// The lowest three bytes of a 24-bit size field.
void put_u24(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
}

bool write_all(FileHandle file, const void* bytes, uint32_t count) {
    return dos_write(file, bytes, count) == int32_t(count);
}

bool is_wide(const SampleEntry& entry) { return entry.sixteen_bit || entry.stereo; }

// The VOC file header: its version says which blocks may follow.
void put_voc_file_header(uint8_t* at, uint16_t version) {
    std::memcpy(at, "Creative Voice File\x1A", 20);
    put_u16(at + 20, 26);  // where the first data block starts
    put_u16(at + 22, version);
    put_u16(at + 24, uint16_t(~version + 0x1234));  // the version's check word
}

}  // namespace

const char* header_refusal(const SampleEntry& entry, uint8_t format) {
    switch (format) {
        case SAVE_FAR:
            if (entry.stereo) return "Not Saving: a Farandole sample has no stereo mark";
            return nullptr;
        case SAVE_XTRACKER:
            if (entry.sixteen_bit) return "Not Saving: an X-Tracker sample has no 16-bit mark";
            if (entry.stereo) return "Not Saving: an X-Tracker sample has no stereo mark";
            return nullptr;
        default: return nullptr;
    }
}

uint32_t header_bytes(const SampleEntry& entry, uint8_t format) {
    switch (format) {
        case SAVE_ST3: return ST3_HEADER_BYTES;
        case SAVE_FAR: return FAR_HEADER_BYTES;
        case SAVE_XTRACKER: return XTRACKER_HEADER_BYTES;
        case SAVE_WAV: return WAV_HEADER_BYTES;
        case SAVE_VOC: return is_wide(entry) ? VOC_WIDE_HEADER_BYTES : VOC_HEADER_BYTES;
        default: return 0;
    }
}

bool format_holds_signed_16_bit(uint8_t format) {
    return format == SAVE_WAV || format == SAVE_VOC || format == SAVE_FAR;
}

bool write_u32(uint32_t value, FileHandle file) {
    uint8_t bytes[4];
    put_u32(bytes, value);
    return write_all(file, bytes, sizeof bytes);
}

bool write_st3_header(const SampleEntry& entry, FileHandle file) {
    // Scream Tracker counts a sample in frames of one channel: a stereo
    // sample stores the left channel's frames, then the right's.
    const uint32_t unit = frame_bytes(entry);
    uint8_t record[ST3_HEADER_BYTES] = {};
    record[0] = 1;  // instrument type: sample
    std::memcpy(record + 1, entry.file_name, 12);
    put_u16(record + 14, ST3_HEADER_BYTES / 16);  // where the data starts, in paragraphs
    put_u32(record + 16, entry.length / unit);
    put_u32(record + 20, entry.loop_start / unit);
    put_u32(record + 24, entry.loop_end / unit);
    record[28] = entry.volume >> 2;  // the instrument's volume scale ends at 63
    // Flags: 1 loop, 2 stereo, 4 16-bit (little-endian).
    record[31] = uint8_t(entry.looping | (entry.stereo ? 2 : 0) | (entry.sixteen_bit ? 4 : 0));
    put_u32(record + 32, entry.rate);
    put_u32(record + 36, 0x42da1976);
    std::memcpy(record + 48, entry.name, 27);  // byte 75 stays 0: at most 27 characters
    std::memcpy(record + 76, "SCRS", 4);
    return write_all(file, record, sizeof record);
}

bool write_far_header(const SampleEntry& entry, FileHandle file) {
    uint8_t record[FAR_HEADER_BYTES] = {};
    std::memcpy(record, "FSM\xFE", 4);
    std::memcpy(record + 4, entry.name, 31);
    record[36] = 0x0A;
    record[37] = 0x0D;
    record[38] = 0x1A;
    put_u32(record + 39, entry.length);
    record[44] = 15;  // full volume on the Farandole scale, whatever the entry says
    put_u32(record + 45, entry.loop_start);
    put_u32(record + 49, entry.loop_end);
    record[53] = entry.sixteen_bit ? 1 : 0;  // sample type: bit 0, 16-bit
    record[54] = uint8_t(entry.looping << 3);
    return write_all(file, record, sizeof record);
}

bool write_xtracker_header(const SampleEntry& entry, FileHandle file) {
    uint8_t record[XTRACKER_HEADER_BYTES] = {};
    std::memcpy(record, "DDSF", 4);
    record[4] = 1;
    std::memcpy(record + 5, entry.name, 29);
    put_u32(record + 35, entry.length);
    put_u32(record + 39, entry.loop_start);
    put_u32(record + 43, entry.loop_end);
    put_u16(record + 47, entry.rate & 0xFFFF);
    record[49] = entry.volume;
    record[50] = entry.looping;
    return write_all(file, record, sizeof record);
}

bool wav_loop_points(const SampleEntry& entry, uint32_t& first, uint32_t& last) {
    if (entry.looping == 0) return false;
    // The entry counts bytes; the chunk counts frames.
    const uint32_t frame = frame_bytes(entry);
    uint32_t end = (entry.loop_end < entry.length ? entry.loop_end : entry.length) / frame;
    uint32_t start = entry.loop_start / frame;
    if (start >= end) return false;
    first = start;
    last = end - 1;
    return true;
}

namespace {

// The RIFF size of the WAV file of `entry` with its loop chunk: the data
// padded to an even size (RIFF chunks start on even offsets), then the chunk.
uint64_t riff_size_with_loop(const SampleEntry& entry) {
    return uint64_t(WAV_HEADER_BYTES) - 8 + entry.length + entry.length % 2 + WAV_LOOP_CHUNK_BYTES;
}

}  // namespace

bool wav_loop_fits(const SampleEntry& entry) {
    uint32_t first = 0;
    uint32_t last = 0;
    return !wav_loop_points(entry, first, last) || riff_size_with_loop(entry) <= UINT32_MAX;
}

bool write_wav_header(const SampleEntry& entry, FileHandle file, bool with_loop) {
    uint8_t header[RIFF_WAVE_HEADER_BYTES];
    const PcmLayout layout{uint16_t(entry.stereo ? 2 : 1), entry.rate, uint16_t(entry.sixteen_bit ? 16 : 8)};
    riff_wave_header(header, layout, entry.length);
    uint32_t first = 0;
    uint32_t last = 0;
    if (with_loop && wav_loop_points(entry, first, last)) put_u32(header + 4, uint32_t(riff_size_with_loop(entry)));
    return write_all(file, header, sizeof header);
}

bool wav_chunks_fit(const SampleEntry& entry, uint64_t after_data) {
    return uint64_t(WAV_HEADER_BYTES) - 8 + entry.length + after_data <= UINT32_MAX;
}

bool write_wav_header_with_chunks(const SampleEntry& entry, FileHandle file, uint64_t after_data) {
    uint8_t header[RIFF_WAVE_HEADER_BYTES];
    const PcmLayout layout{uint16_t(entry.stereo ? 2 : 1), entry.rate, uint16_t(entry.sixteen_bit ? 16 : 8)};
    riff_wave_header(header, layout, entry.length);
    put_u32(header + 4, uint32_t(uint64_t(WAV_HEADER_BYTES) - 8 + entry.length + after_data));
    return write_all(file, header, sizeof header);
}

bool write_wav_loop_chunk(const SampleEntry& entry, FileHandle file) {
    uint32_t first = 0;
    uint32_t last = 0;
    if (!wav_loop_points(entry, first, last)) return true;
    uint8_t smpl[RIFF_SMPL_CHUNK_BYTES];
    riff_smpl_chunk(smpl, entry.rate, first, last);
    // One write: the pad byte, when there is one, and the chunk.
    uint8_t chunk[1 + WAV_LOOP_CHUNK_BYTES] = {};
    const uint32_t pad = entry.length % 2;
    std::memcpy(chunk + pad, smpl, sizeof smpl);
    return write_all(file, chunk, WAV_LOOP_CHUNK_BYTES + pad);
}

uint8_t voc_time_constant(uint32_t rate) {
    // 0 would state no rate at all (readers refuse it), so 1 is the slowest.
    if (rate == 0) return 1;
    uint32_t microseconds = 1000000 / rate;
    if (microseconds >= 256) return 1;
    if (microseconds == 0) return 255;
    return uint8_t(256 - microseconds);
}

uint32_t voc_first_block_size(uint32_t length) {
    return length <= VOC_FIRST_BLOCK_DATA ? length + 2 : VOC_MAX_BLOCK_SIZE;
}

uint32_t voc_first_wide_block_size(uint32_t length) {
    const uint32_t data = length <= VOC_FIRST_WIDE_BLOCK_DATA ? length : VOC_FIRST_WIDE_BLOCK_DATA;
    return data + VOC_WIDE_BLOCK_FIELDS;
}

bool write_voc_header(const SampleEntry& entry, FileHandle file) {
    if (!is_wide(entry)) {
        uint8_t header[VOC_HEADER_BYTES] = {};
        put_voc_file_header(header, 0x010A);  // version 1.10
        header[26] = VOC_BLOCK_SOUND;
        put_u24(header + 27, voc_first_block_size(entry.length));
        header[30] = voc_time_constant(entry.rate);
        header[31] = 0;  // pack type 0: 8-bit unsigned PCM
        return write_all(file, header, sizeof header);
    }
    uint8_t header[VOC_WIDE_HEADER_BYTES] = {};
    put_voc_file_header(header, 0x0114);  // version 1.20, which has the type 9 block
    header[26] = VOC_BLOCK_WIDE_SOUND;
    put_u24(header + 27, voc_first_wide_block_size(entry.length));
    put_u32(header + 30, entry.rate);                // frames per second
    header[34] = entry.sixteen_bit ? 16 : 8;         // bits per sample
    header[35] = entry.stereo ? 2 : 1;               // channels
    put_u16(header + 36, entry.sixteen_bit ? 4 : 0); // codec: 4 16-bit signed PCM, 0 8-bit unsigned
    return write_all(file, header, sizeof header);   // bytes 38 to 41 are reserved
}

bool write_voc_continue_block(uint32_t data_bytes, FileHandle file) {
    uint8_t block[4] = {VOC_BLOCK_CONTINUE};
    put_u24(block + 1, data_bytes);
    return write_all(file, block, sizeof block);
}
