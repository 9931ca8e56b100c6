// The MS-DOS file and directory services, on top of POSIX.
#pragma once
#include <cstdint>

using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

FileHandle dos_open_read(const char* path);    // binary read
FileHandle dos_create(const char* path);       // create or truncate, binary write
FileHandle dos_open_append(const char* path);  // write at the end (created if missing)
// Read and write return the byte count moved, or -1 on error.
int32_t dos_read(FileHandle file, void* buffer, uint32_t count);
int32_t dos_write(FileHandle file, const void* buffer, uint32_t count);
enum SeekOrigin : uint8_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
int32_t dos_seek(FileHandle file, int32_t offset, SeekOrigin origin);  // new position or -1
int32_t dos_tell(FileHandle file);
int32_t dos_file_length(FileHandle file);
int dos_close(FileHandle file);  // 0 on success
int dos_remove(const char* path);  // 0 on success
// The reason of the last failed call, as a short text ("No space left on device").
const char* dos_last_error_text();

// Directory services.
bool dos_get_current_dir(char* buffer, uint32_t size);  // false when it does not fit
int dos_change_dir(const char* path);                   // 0 on success

constexpr uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;
constexpr uint8_t DOS_ATTR_ALL = 0x37;

// One entry of a directory search. Host names are returned whole.
struct FindData {
    char name[256] = {};
    uint8_t attributes = 0;
    uint32_t size = 0;
    int search = -1;  // the platform's search slot
};
// Patterns use DOS wildcards ('*', '?', "*.*" matches every name),
// case-insensitively. "." and ".." come first, then names in
// case-insensitive order. Entries with the directory, hidden or system
// attribute are found only when the mask asks for them. 0 = found.
int dos_find_first(const char* pattern, uint8_t attribute_mask, FindData* data);
int dos_find_next(FindData* data);
void dos_find_close(FindData* data);  // frees the slot early; harmless twice

bool dos_wildcard_match(const char* pattern, const char* name);
