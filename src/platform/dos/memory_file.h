// A file held in memory: a handle of the file services over a copy of a byte
// buffer, for bytes that come from no file on the disk. It reads, seeks and
// gives its length as a file opened with dos_open_read does, refuses writes,
// and is closed with dos_close.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/dos/files.h"

// NO_FILE when the system has no memory for it.
FileHandle dos_open_memory(const void* bytes, uint32_t size);

// A file held in memory that is filled piece by piece, for bytes that come
// in pieces (an archive's member as it is inflated): no buffer of the
// whole is ever held in the process's own memory. begin, then append as
// often as needed, then end, which gives the handle of a file that reads as
// dos_open_memory's do; drop forgets the bytes instead. Each fails with
// errno set (ENOMEM, ENOSPC when the system has no room for the bytes).
struct MemoryFileWriter {
    int descriptor = -1;
    uint64_t size = 0;
};
bool dos_begin_memory_file(MemoryFileWriter& writer);
bool dos_append_memory_file(MemoryFileWriter& writer, const void* bytes, size_t count);
FileHandle dos_end_memory_file(MemoryFileWriter& writer);
void dos_drop_memory_file(MemoryFileWriter& writer);

// One file in memory that takes new bytes for each use, for a caller that
// hands buffer after buffer to the file services (the fuzz targets): no
// file is made and destroyed for each. A refill replaces the bytes and
// gives a handle of its own that reads them as dos_open_memory's does
// (writes fail: it is open for reading only), closed with dos_close; the
// handle of an earlier refill must be closed first.
struct RefilledMemoryFile {
    int descriptor = -1;  // the file, for writing the bytes
    int reader = -1;      // an open of it for reading, which each handle is a copy of
    uint32_t size = 0;
};
FileHandle dos_refill_memory_file(RefilledMemoryFile& file, const void* bytes, uint32_t size);
