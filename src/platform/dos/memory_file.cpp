#include "platform/dos/memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/file_replace.h"
#include "platform/internal.h"

FileHandle dos_open_memory(const void* bytes, uint32_t size) {
    // An anonymous file in memory is a real descriptor, so every file
    // service works on it unchanged.
    int fd = memfd_create("wavepick-memory-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return NO_FILE;
    HostDescriptor file(fd);
    if (host_write_all(fd, bytes, size) != size) return NO_FILE;
    // Sealed, it stays the bytes it was given, as a file opened for reading.
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return NO_FILE;
    if (lseek(fd, 0, SEEK_SET) != 0) return NO_FILE;
    file.fd = -1;
    return files_adopt_descriptor(fd);
}
