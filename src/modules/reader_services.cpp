#include "modules/reader_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "modules/module_loader.h"
#include "modules/sample_decoding.h"
#include "platform/platform.h"

namespace {

FileHandle source = NO_FILE;
uint64_t source_size = 0;
uint64_t position = 0;
// Where the operating system's file position stands, so that reads in
// sequence need no seek; UINT64_MAX when unknown.
uint64_t host_position = UINT64_MAX;

std::vector<uint8_t> image;
constexpr uint64_t IMAGE_LIMIT = 0xFFFFFFFF;

}  // namespace

void module_attach(FileHandle file, int64_t length) {
    source = file;
    if (length < 0) length = dos_file_length(file);
    source_size = length > 0 ? uint64_t(length) : 0;
    position = 0;
    host_position = UINT64_MAX;
}

uint64_t module_size() { return source_size; }
uint64_t module_tell() { return position; }
void module_seek(uint64_t offset) { position = offset; }
void module_skip(uint64_t count) { position += count; }

uint32_t module_read(void* destination, uint32_t count) {
    if (count == 0) return 0;  // nothing to move; the destination may be no buffer at all
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    uint32_t got = 0;
    if (position < source_size) {
        uint32_t wanted = uint32_t(std::min<uint64_t>(count, source_size - position));
        if (host_position != position) {
            host_position = dos_seek(source, int64_t(position), SEEK_FROM_START) == int64_t(position)
                                ? position
                                : UINT64_MAX;
        }
        if (host_position == position) {
            int32_t read = dos_read(source, bytes, wanted);
            got = read > 0 ? uint32_t(read) : 0;
            host_position += got;
        }
    }
    std::memset(bytes + got, 0, count - got);
    position += count;
    return got;
}

uint8_t read_u8() {
    uint8_t byte;
    module_read(&byte, 1);
    return byte;
}

uint16_t read_le16() {
    uint8_t bytes[2];
    module_read(bytes, 2);
    return le16(bytes);
}

uint32_t read_le32() {
    uint8_t bytes[4];
    module_read(bytes, 4);
    return le32(bytes);
}

uint32_t read_be32() {
    uint8_t bytes[4];
    module_read(bytes, 4);
    return be32(bytes);
}

uint8_t scale_volume64(uint8_t volume) { return volume == 0 ? 0 : uint8_t(4 * volume - 1); }

void offsets_from_end_before(ModuleTable& table, uint32_t tail) {
    // 32-bit arithmetic: lengths that add up to more than the file wrap.
    uint32_t offset = uint32_t(source_size) - tail;
    for (int n = int(table.count) - 1; n >= 0; --n) {
        offset -= table.entries[n].length;
        table.entries[n].file_offset = offset;
    }
}

void offsets_from_end(ModuleTable& table) { offsets_from_end_before(table, 0); }

void offsets_from(ModuleTable& table, uint64_t start) {
    uint64_t at = start;
    for (int n = 0; n < int(table.count); ++n) {
        table.entries[n].file_offset = uint32_t(std::min(at, source_size));
        at += table.entries[n].length;
    }
}

bool decode_adpcm_sample(SampleEntry& entry, uint64_t at, uint32_t length) {
    const uint64_t stored = adpcm_stored_size(length);
    if (at > source_size || stored > source_size - at) return false;
    std::vector<uint8_t> packed(stored);
    module_seek(at);
    module_read(packed.data(), uint32_t(stored));
    uint32_t offset = 0;
    uint8_t* room = image_extend(length, offset);
    if (room == nullptr) return false;
    adpcm_decode(packed.data(), packed.size(), reinterpret_cast<int8_t*>(room), length);
    entry.file_offset = offset;
    entry.in_image = 1;
    entry.is_signed = 1;
    entry.packed = 0;
    return true;
}

namespace {

// Index of the first place in `block` where all four tag bytes lie, or -1.
int64_t find_in_block(const uint8_t* block, uint32_t size, const char* tag) {
    if (size < 4) return -1;
    const uint8_t first = uint8_t(tag[0]);
    const uint8_t* at = block;
    const uint8_t* last_start = block + size - 4;
    while (at <= last_start) {
        at = static_cast<const uint8_t*>(std::memchr(at, first, size_t(last_start - at) + 1));
        if (at == nullptr) return -1;
        if (std::memcmp(at, tag, 4) == 0) return at - block;
        ++at;
    }
    return -1;
}

}  // namespace

bool search_tag(const char* tag, bool examine_last_byte) {
    if (position >= source_size) return false;
    uint64_t remaining = source_size - position;
    if (!examine_last_byte) remaining -= 1;
    // The last three bytes examined, carried into the next block so that a
    // tag straddling two blocks is found.
    uint8_t carry[3];
    uint32_t carry_length = 0;
    while (remaining > 0) {
        const uint64_t block_start = position;
        const uint32_t block_size = uint32_t(std::min<uint64_t>(remaining, SAMPLE_BUFFER_SIZE));
        module_read(sample_buffer, block_size);
        remaining -= block_size;
        // Tags that begin in the carried bytes and end in this block.
        for (uint32_t from_block = 1; from_block <= 3 && from_block <= block_size; ++from_block) {
            uint32_t from_carry = 4 - from_block;
            if (from_carry > carry_length) continue;
            if (std::memcmp(carry + carry_length - from_carry, tag, from_carry) == 0 &&
                std::memcmp(sample_buffer, tag + from_carry, from_block) == 0) {
                position = block_start + from_block;
                return true;
            }
        }
        int64_t index = find_in_block(sample_buffer, block_size, tag);
        if (index >= 0) {
            position = block_start + uint64_t(index) + 4;
            return true;
        }
        // Keep the last three bytes of the window: older carried bytes first.
        uint8_t window[6];
        std::memcpy(window, carry, carry_length);
        uint32_t take = std::min<uint32_t>(block_size, 3);
        std::memcpy(window + carry_length, sample_buffer + block_size - take, take);
        uint32_t total = carry_length + take;
        carry_length = std::min<uint32_t>(total, 3);
        std::memcpy(carry, window + total - carry_length, carry_length);
    }
    return false;
}

bool find_tag(const char* tag) { return search_tag(tag, false); }

void copy_text(char* field, const uint8_t* bytes, uint32_t count) {
    std::memcpy(field, bytes, count);
    field[count] = '\0';
}

void make_file_name_safe(char* file_name) {
    for (char* c = file_name; *c != '\0'; ++c) {
        uint8_t byte = uint8_t(*c);
        if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') *c = '_';
    }
    for (char* c = file_name; *c != '\0'; ++c) {
        if (c[0] == '.' && c[1] == '.') c[0] = c[1] = '_';
    }
}

uint8_t* image_extend(size_t count, uint32_t& offset) {
    if (uint64_t(image.size()) + count > IMAGE_LIMIT) return nullptr;
    offset = uint32_t(image.size());
    image.resize(image.size() + count, 0);
    return image.data() + offset;
}

uint32_t image_append(const void* bytes, size_t count) {
    uint32_t offset = 0;
    uint8_t* room = image_extend(count, offset);
    if (room == nullptr) return UINT32_MAX;
    if (count > 0) std::memcpy(room, bytes, count);
    return offset;
}

uint64_t image_size() { return image.size(); }

void image_start() { std::vector<uint8_t>().swap(image); }

FileHandle image_open() {
    FileHandle file = image.empty() ? NO_FILE : dos_open_memory(image.data(), uint32_t(image.size()));
    image_start();
    return file;
}
