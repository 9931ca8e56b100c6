#include "export/sample_headers.h"

#include <cstring>

namespace {

void put_u16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

bool write_all(FileHandle file, const void* bytes, uint32_t count) {
    return dos_write(file, bytes, count) == int32_t(count);
}

bool write_u16(uint32_t value, FileHandle file) {
    uint8_t bytes[2];
    put_u16(bytes, value);
    return write_all(file, bytes, sizeof bytes);
}

bool write_u8(uint8_t value, FileHandle file) { return write_all(file, &value, 1); }

bool write_text(const char* text, FileHandle file) {
    return write_all(file, text, uint32_t(std::strlen(text)));
}

// The lowest three bytes of a 24-bit size field.
bool write_u24(uint32_t value, FileHandle file) {
    uint8_t bytes[3] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
    return write_all(file, bytes, sizeof bytes);
}

}  // namespace

bool write_u32(uint32_t value, FileHandle file) {
    return write_u16(value & 0xFFFF, file) && write_u16(value >> 16, file);
}

bool write_st3_header(const SampleEntry& entry, FileHandle file) {
    uint8_t record[ST3_HEADER_BYTES] = {};
    record[0] = 1;  // instrument type: sample
    std::memcpy(record + 1, entry.file_name, 12);
    put_u16(record + 14, ST3_HEADER_BYTES / 16);  // where the data starts, in paragraphs
    put_u32(record + 16, entry.length);
    put_u32(record + 20, entry.loop_start);
    put_u32(record + 24, entry.loop_end);
    record[28] = entry.volume >> 2;  // the instrument's volume scale ends at 63
    record[31] = entry.looping;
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

bool write_wav_header(const SampleEntry& entry, FileHandle file) {
    return write_text("RIFF", file) && write_u32(entry.length + 36, file) &&
           write_text("WAVE", file) && write_text("fmt ", file) && write_u32(16, file) &&
           write_u16(1, file) &&           // PCM
           write_u16(1, file) &&           // mono
           write_u32(entry.rate, file) &&  // samples per second
           write_u32(entry.rate, file) &&  // bytes per second: one byte a sample
           write_u16(1, file) &&           // bytes per sample frame
           write_u16(8, file) &&           // bits per sample
           write_text("data", file) && write_u32(entry.length, file);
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

bool write_voc_header(const SampleEntry& entry, FileHandle file) {
    return write_text("Creative Voice File\x1A", file) &&
           write_u16(26, file) &&      // where the first data block starts
           write_u16(0x010A, file) &&  // version 1.10
           write_u16(0x1129, file) &&  // its check word: ~0x010A + 0x1234
           write_u8(VOC_BLOCK_SOUND, file) && write_u24(voc_first_block_size(entry.length), file) &&
           write_u8(voc_time_constant(entry.rate), file) &&
           write_u8(0, file);  // pack type 0: 8-bit unsigned PCM
}

bool write_voc_continue_block(uint32_t data_bytes, FileHandle file) {
    return write_u8(VOC_BLOCK_CONTINUE, file) && write_u24(data_bytes, file);
}
