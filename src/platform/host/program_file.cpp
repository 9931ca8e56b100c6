#include "platform/host/program_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/dos/file_replace.h"
#include "platform/machine.h"

namespace {

std::string stand_in_path;

// Copies the first `count` bytes of `from` to `to`, from the start of `from`
// whatever its position.
bool copy_start(int from, int to, off_t count, std::string& error) {
    std::vector<uint8_t> buffer(1 << 16);
    off_t at = 0;
    while (at < count) {
        size_t piece = count - at < static_cast<off_t>(buffer.size()) ? static_cast<size_t>(count - at) : buffer.size();
        ssize_t got = pread(from, buffer.data(), piece, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = host_error_text(errno);
            return false;
        }
        if (got == 0) {
            error = "the file got shorter while it was copied";
            return false;
        }
        if (host_write_all(to, buffer.data(), static_cast<size_t>(got)) != static_cast<size_t>(got)) {
            error = host_error_text(errno);
            return false;
        }
        at += got;
    }
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the file at `path` and takes the writers' lock on it. A writer that
// was first renames a new file over the path while others wait on the old
// one, so the lock counts only once the path still names the locked file.
bool open_locked(const char* path, HostDescriptor& file, struct stat& status, std::string& error) {
    for (;;) {
        file.reset(open(path, O_RDONLY | O_CLOEXEC));
        if (file.fd < 0) {
            error = host_error_text(errno);
            return false;
        }
        if (fstat(file.fd, &status) != 0) {
            error = host_error_text(errno);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = "not a regular file";
            return false;
        }
        int locked;
        do {
            locked = flock(file.fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        // A file system without locks still takes the new end, as before.
        struct stat now {};
        if (stat(path, &now) != 0) {
            error = host_error_text(errno);
            return false;
        }
        if (same_file(now, status)) {
            status = now;
            return true;
        }
    }
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folders programs are installed into. A folder below another root ends
// in one of them as well: a package unpacked or a tree staged for one holds
// what the system is to hold, and is not the place for anyone's answers.
constexpr const char* SYSTEM_PROGRAM_FOLDERS[] = {"/usr/bin",       "/usr/sbin",       "/usr/games",
                                                  "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"};

bool installed_folder(const std::string& folder) {
    if (folder == "/bin" || folder == "/sbin") return true;
#ifdef WAVEPICK_INSTALL_BINDIR
    if (folder == WAVEPICK_INSTALL_BINDIR) return true;
#endif
    for (const char* system : SYSTEM_PROGRAM_FOLDERS) {
        if (ends_with(folder, system)) return true;
    }
    return false;
}

bool always_replace(const uint8_t*, uint32_t) { return true; }
bool never_replace(const uint8_t*, uint32_t) { return false; }

}  // namespace

void program_file_use_stand_in(const std::string& path) { stand_in_path = path; }

std::string program_file_own_path() {
    if (!stand_in_path.empty()) return stand_in_path;
    return machine_program_path();
}

bool program_file_is_installed(const char* path) {
    char resolved[PATH_MAX];
    std::string file = realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return false;
    return installed_folder(slash == 0 ? "/" : file.substr(0, slash));
}

int32_t program_file_read_tail(const char* path, uint8_t* tail, uint32_t size, std::string& error) {
    HostDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) {
        error = host_error_text(errno);
        return -1;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        error = host_error_text(errno);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return -1;
    }
    off_t start = status.st_size > static_cast<off_t>(size) ? status.st_size - static_cast<off_t>(size) : 0;
    if (lseek(file.fd, start, SEEK_SET) < 0) {
        error = host_error_text(errno);
        return -1;
    }
    ssize_t got = host_read_all(file.fd, tail, size);
    if (got < 0) {
        error = host_error_text(errno);
        return -1;
    }
    return static_cast<int32_t>(got);
}

bool program_file_write_tail(const char* path, const uint8_t* tail, uint32_t size, ReplaceTailTest replace_when,
                             std::string& error) {
    // Linux refuses to open a running executable for writing, and an edit in
    // place could be cut short half-way; a whole new file renamed over the old
    // one avoids both.
    HostDescriptor old_file;
    struct stat status {};
    if (!open_locked(path, old_file, status, error)) return false;
    // A file nobody may write is one the user wants left alone, even where
    // the folder would allow the rename; so is one this user may not write.
    if ((status.st_mode & 0222) == 0) {
        error = "the file is read-only";
        return false;
    }
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) {
        error = host_error_text(errno);
        return false;
    }

    off_t tail_at = status.st_size > static_cast<off_t>(size) ? status.st_size - static_cast<off_t>(size) : 0;
    std::vector<uint8_t> old_tail(size);
    ssize_t got = pread(old_file.fd, old_tail.data(), size, tail_at);
    if (got < 0) {
        error = host_error_text(errno);
        return false;
    }
    bool replace = replace_when(old_tail.data(), static_cast<uint32_t>(got));
    if (replace && static_cast<uint32_t>(got) < size) {
        error = "the file is shorter than the part to replace";
        return false;
    }
    off_t kept = replace ? tail_at : status.st_size;

    remove_replace_leftovers(path);
    NewFileRules rules;
    rules.mode = status.st_mode & 07777;
    rules.keep_owner = true;
    rules.owner = status.st_uid;
    rules.group = status.st_gid;
    return replace_file_whole(
        path, rules,
        [&](int fd, std::string& fill_error) {
            if (!copy_start(old_file.fd, fd, kept, fill_error)) return false;
            if (host_write_all(fd, tail, size) != size) {
                fill_error = host_error_text(errno);
                return false;
            }
            return true;
        },
        error);
}

bool program_file_write_tail(const char* path, const uint8_t* tail, uint32_t size, bool replace_last,
                             std::string& error) {
    return program_file_write_tail(path, tail, size, replace_last ? always_replace : never_replace, error);
}
