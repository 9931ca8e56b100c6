#include "platform/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/machine.h"

namespace {

std::string reason_of(int error_number) { return std::strerror(error_number); }

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

bool write_all(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Reads exactly `count` bytes unless the file ends first; returns the count read or -1.
ssize_t read_all(int fd, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Copies the first `count` bytes of `from` to `to`. Sets `error` on failure.
bool copy_bytes(int from, int to, off_t count, std::string& error) {
    std::vector<uint8_t> buffer(1 << 16);
    while (count > 0) {
        size_t piece = count < static_cast<off_t>(buffer.size()) ? static_cast<size_t>(count) : buffer.size();
        ssize_t got = read_all(from, buffer.data(), piece);
        if (got < 0) {
            error = reason_of(errno);
            return false;
        }
        if (static_cast<size_t>(got) != piece) {
            error = "the file got shorter while it was copied";
            return false;
        }
        if (!write_all(to, buffer.data(), piece)) {
            error = reason_of(errno);
            return false;
        }
        count -= static_cast<off_t>(piece);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename is durable only once the directory entry itself reached the disk.
void sync_directory(const std::string& directory) {
    FileDescriptor dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) fsync(dir.fd);
}

std::string stand_in_path;

}  // namespace

void program_file_use_stand_in(const std::string& path) { stand_in_path = path; }

std::string program_file_own_path() {
    if (!stand_in_path.empty()) return stand_in_path;
    return machine_program_path();
}

int32_t program_file_read_tail(const char* path, uint8_t* tail, uint32_t size, std::string& error) {
    FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        error = reason_of(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        error = reason_of(errno);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return -1;
    }
    off_t start = status.st_size > static_cast<off_t>(size) ? status.st_size - static_cast<off_t>(size) : 0;
    if (lseek(file.fd, start, SEEK_SET) < 0) {
        error = reason_of(errno);
        return -1;
    }
    ssize_t got = read_all(file.fd, tail, size);
    if (got < 0) {
        error = reason_of(errno);
        return -1;
    }
    return static_cast<int32_t>(got);
}

bool program_file_write_tail(const char* path, const uint8_t* tail, uint32_t size, bool replace_last,
                             std::string& error) {
    // Linux refuses to open a running executable for writing, and an edit in
    // place could be cut short half-way; a whole new file renamed over the old
    // one avoids both.
    FileDescriptor old_file(open(path, O_RDONLY | O_CLOEXEC));
    if (old_file.fd < 0) {
        error = reason_of(errno);
        return false;
    }
    struct stat status {};
    if (fstat(old_file.fd, &status) != 0) {
        error = reason_of(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // A file nobody may write is one the user wants left alone, even where
    // the folder would allow the rename.
    if ((status.st_mode & 0222) == 0) {
        error = "the file is read-only";
        return false;
    }
    if (replace_last && status.st_size < static_cast<off_t>(size)) {
        error = "the file is shorter than the part to replace";
        return false;
    }
    off_t kept = replace_last ? status.st_size - static_cast<off_t>(size) : status.st_size;

    std::string directory = directory_of(path);
    std::string temporary = directory + "/." + name_of(path) + ".new-XXXXXX";
    std::vector<char> temporary_name(temporary.begin(), temporary.end());
    temporary_name.push_back('\0');
    FileDescriptor new_file(mkstemp(temporary_name.data()));
    if (new_file.fd < 0) {
        error = reason_of(errno);
        return false;
    }
    auto give_up = [&](std::string reason) {
        error = std::move(reason);
        unlink(temporary_name.data());
        return false;
    };
    if (fchmod(new_file.fd, status.st_mode & 07777) != 0) return give_up(reason_of(errno));
    if (!copy_bytes(old_file.fd, new_file.fd, kept, error)) return give_up(error);
    if (!write_all(new_file.fd, tail, size)) return give_up(reason_of(errno));
    if (fsync(new_file.fd) != 0) return give_up(reason_of(errno));
    int closed = close(new_file.fd);
    new_file.fd = -1;
    if (closed != 0) return give_up(reason_of(errno));
    if (rename(temporary_name.data(), path) != 0) return give_up(reason_of(errno));
    sync_directory(directory);
    return true;
}
