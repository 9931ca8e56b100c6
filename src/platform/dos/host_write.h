// Writing a whole buffer to a host descriptor, through the interrupted and
// short writes the system may give: the one loop every writer of host bytes
// uses (files, pipes, the terminal); and its counterpart for reading a
// file or a message of known size.
#pragma once
#include <sys/types.h>

#include <cstddef>

struct HostWriteWay {
    // Where in the file the bytes go, the descriptor's position left alone;
    // -1: at the descriptor's position, moving it on.
    off_t offset = -1;
    // On a descriptor that does not block and has no room now: wait for room
    // (the terminal), rather than stop there.
    bool wait_for_room = false;
};

// Writes the `count` bytes at `bytes` to `fd`. Returns how many were
// written: `count`, or fewer when a write failed, with errno saying why.
// Safe in a signal handler.
size_t host_write_all(int fd, const void* bytes, size_t count, HostWriteWay way = {});

// Reads `count` bytes unless the file ends first, through interrupted and
// short reads; the count read or -1.
ssize_t host_read_all(int fd, void* bytes, size_t count);
