#include "platform/dos/host_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// How long one wait for room lasts before the write is tried again.
constexpr int ROOM_WAIT_MS = 100;

}  // namespace

size_t host_write_all(int fd, const void* bytes, size_t count, HostWriteWay way) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t n = way.offset < 0 ? ::write(fd, from + done, count - done)
                                   : ::pwrite(fd, from + done, count - done, way.offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && way.wait_for_room) {
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, ROOM_WAIT_MS);
            continue;
        }
        if (n < 0) return done;
        if (n == 0) {
            // Nothing taken and no reason given: stop rather than spin.
            errno = EIO;
            return done;
        }
        done += size_t(n);
    }
    return done;
}

ssize_t host_read_all(int fd, void* bytes, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, to + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}
