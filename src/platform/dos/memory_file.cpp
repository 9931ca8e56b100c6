#include "platform/dos/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    if (host_write_all(writer.descriptor, bytes, count) != count) return false;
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

FileHandle dos_refill_memory_file(RefilledMemoryFile& file, const void* bytes, uint32_t size) {
    if (file.descriptor < 0) {
        file.descriptor = memfd_create("wavepick-refilled-file", MFD_CLOEXEC);
        if (file.descriptor < 0) return NO_FILE;
        // A reading open of its own: the handles copy it, and take no writes.
        const std::string self = "/proc/self/fd/" + std::to_string(file.descriptor);
        file.reader = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (file.reader < 0) return NO_FILE;
    if (pwrite(file.descriptor, bytes, size, 0) != ssize_t(size)) return NO_FILE;
    if (size < file.size && ftruncate(file.descriptor, size) != 0) return NO_FILE;
    file.size = size;
    // A copy shares the reader's position, which no other copy uses now.
    int fd = fcntl(file.reader, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return NO_FILE;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return NO_FILE;
    }
    return files_adopt_descriptor(fd);
}
