#include "platform/dos/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/file_replace.h"
#include "platform/internal.h"

bool dos_begin_memory_file(MemoryFileWriter& writer) {
    dos_drop_memory_file(writer);
    // An anonymous file in memory is a real descriptor, so every file
    // service works on it unchanged.
    writer.descriptor = memfd_create("wavepick-memory-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    writer.size = 0;
    return writer.descriptor >= 0;
}

bool dos_append_memory_file(MemoryFileWriter& writer, const void* bytes, size_t count) {
    if (writer.descriptor < 0) {
        errno = EBADF;
        return false;
    }
    if (!host_write_all(writer.descriptor, bytes, count)) return false;
    writer.size += count;
    return true;
}

FileHandle dos_end_memory_file(MemoryFileWriter& writer) {
    HostDescriptor file(writer.descriptor);
    writer.descriptor = -1;
    if (file.fd < 0) {
        errno = EBADF;
        return NO_FILE;
    }
    // Sealed, it stays the bytes it was given, as a file opened for reading.
    if (fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return NO_FILE;
    if (lseek(file.fd, 0, SEEK_SET) != 0) return NO_FILE;
    const int fd = file.fd;
    file.fd = -1;
    return files_adopt_descriptor(fd);
}

void dos_drop_memory_file(MemoryFileWriter& writer) {
    if (writer.descriptor >= 0) ::close(writer.descriptor);
    writer.descriptor = -1;
    writer.size = 0;
}

FileHandle dos_open_memory(const void* bytes, uint32_t size) {
    MemoryFileWriter writer;
    if (!dos_begin_memory_file(writer) || !dos_append_memory_file(writer, bytes, size)) {
        dos_drop_memory_file(writer);
        return NO_FILE;
    }
    return dos_end_memory_file(writer);
}
