// What the readers share beyond the services of module_loader.h: the file
// being read with a position of its own, and the little decoders they use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "modules/sample_table.h"
#include "platform/platform.h"

// The file being read. The position is 64 bits wide so that offsets formed
// from absurd counts never wrap back into the file.
// `length` is the file's, when the caller knows it already.
void module_attach(FileHandle file, int64_t length = -1);
uint64_t module_size();
uint64_t module_tell();
void module_seek(uint64_t offset);
void module_skip(uint64_t count);
// Reads `count` bytes at the position and moves it on by `count`; whatever
// lies past the end of the file reads as zeros. Result: the bytes that
// really came from the file.
uint32_t module_read(void* destination, uint32_t count);
uint8_t read_u8();
uint16_t read_le16();
uint32_t read_le32();

// Searches forward from the position for a 4-byte tag that lies wholly in
// the examined bytes (all of the rest of the file, or all but its last byte).
// Found: the position is the byte after the tag. Not found: the position is
// where the examined bytes end. Reads in blocks through sample_buffer.
bool search_tag(const char* tag, bool examine_last_byte);

// Like offsets_from_end, with `tail` bytes of data of samples the table has
// no room for lying after the table's samples.
void offsets_from_end_before(ModuleTable& table, uint32_t tail);

// file_offset of the table's entries 0 to count - 1 for data that lies back to
// back in table order from `start`, where the module's layout puts it (after
// its header and patterns), as the trackers read it. A file with bytes after
// the data, or cut short, leaves the offsets where the layout has them; an
// offset past the end of the file becomes the file's length, so the entry's
// data is never taken from another place.
void offsets_from(ModuleTable& table, uint64_t start);

// ModPlug's 4-bit ADPCM as MOD and S3M modules store it: a table of 16
// signed deltas, then a table index a sample, two a byte, the low nibble
// first. Decodes the `length` samples stored at `at` into the decoded image
// and points the entry at them (in_image, file_offset, is_signed 1, packed
// 0). False, with the entry unchanged, when the file does not hold the
// packed bytes whole or the image has no room.
bool decode_adpcm_sample(SampleEntry& entry, uint64_t at, uint32_t length);

// The decoded image of the module being read (see module_image). A reader
// appends the data it decodes and notes the offset in the entry, with
// in_image set. Result: the offset of the appended bytes, or UINT32_MAX
// when the image would grow past 4 GiB less one (nothing appended then).
uint32_t image_append(const void* bytes, size_t count);
// Room for `count` more bytes at the end of the image, zero-filled: a
// pointer to them (valid until the next image call) and their offset in
// `offset`; nullptr when the image would grow too large.
uint8_t* image_extend(size_t count, uint32_t& offset);
uint64_t image_size();
// For the loader: an empty image before a reader runs, and afterwards the
// image as a file held in memory (NO_FILE when it is empty, or when the
// system has no memory for it), which leaves the builder empty again.
void image_start();
FileHandle image_open();

// The number of entries a reader fills for a module announcing `announced`:
// the formats with small sample counts are read to the first 99.
inline uint16_t stored_count(uint32_t announced) {
    return announced < SAMPLE_TABLE_CAPACITY ? uint16_t(announced) : uint16_t(SAMPLE_TABLE_CAPACITY);
}

// The same for the formats that hold more (IT, XM, libxmp's): as many as
// the table has room for. The table notes `announced` as the number the
// module holds.
inline uint16_t stored_count_in_table(ModuleTable& table, uint32_t announced) {
    table.total = announced;
    const uint32_t room = uint32_t(table.capacity);
    const uint16_t stored = announced < room ? uint16_t(announced) : uint16_t(room);
    prepare_sample_entries(stored);
    return stored;
}

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | (uint32_t(le16(p + 2)) << 16); }
inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) { return (uint32_t(be16(p)) << 16) | be16(p + 2); }

// Copies `count` raw bytes of a text field into an entry's field and puts
// the terminator after them; the field must have room for count + 1.
void copy_text(char* field, const uint8_t* bytes, uint32_t count);
// A file name read from a module becomes part of a path when the sample is
// saved: separators and control codes become '_', and so does every ".."
// pair, so the name can never leave the output directory. The bytes behind
// the terminator are left as stored.
void make_file_name_safe(char* file_name);
