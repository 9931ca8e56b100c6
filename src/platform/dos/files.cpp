// The MS-DOS file services on POSIX file descriptors. Only descriptors this
// layer opened are accepted, so a stray handle never reaches the terminal's.
#include "platform/dos/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/dos/host_write.h"
#include "platform/internal.h"

namespace {

// The descriptors the services opened, and what they know of each: which
// open of this process it is, and for a file opened by name, the file and
// its length as the open found them.
struct OpenRecord {
    uint64_t serial = 0;
    bool by_name = false;
    FileIdentity identity;
    int64_t length = -1;
};
std::map<int, OpenRecord> open_records;
uint64_t last_open_serial = 0;

OpenRecord& note_open(int fd) {
    OpenRecord& record = open_records[fd];
    record = OpenRecord{};
    record.serial = ++last_open_serial;
    return record;
}

void forget_open(int fd) { open_records.erase(fd); }

// Read-ahead for files opened for reading: a module's readers take its
// directory a few bytes at a time, which would be a system call each. Small
// reads are served from one piece read ahead; large ones go straight to
// the file once the piece is used up. The file's own position stands at
// the piece's end.
constexpr uint32_t READ_AHEAD_BYTES = 65536;
struct ReadAhead {
    uint8_t bytes[READ_AHEAD_BYTES];  // made without zeroing: only bytes read are used
    uint32_t at = 0;   // the next byte to hand out
    uint32_t end = 0;  // the bytes in the piece
    int64_t position = 0;  // the file's own position: the piece's end
};
std::map<int, std::unique_ptr<ReadAhead>> read_aheads;

// A run opens thousands of files one after the other: the buffer of the
// last one closed serves the next one opened.
std::unique_ptr<ReadAhead> spare_read_ahead;

void give_read_ahead(int fd) {
    std::unique_ptr<ReadAhead> ahead = spare_read_ahead ? std::move(spare_read_ahead)
                                                        : std::make_unique_for_overwrite<ReadAhead>();
    ahead->at = ahead->end = 0;
    ahead->position = 0;
    read_aheads[fd] = std::move(ahead);
}

void drop_read_ahead(int fd) {
    auto found = read_aheads.find(fd);
    if (found == read_aheads.end()) return;
    spare_read_ahead = std::move(found->second);
    read_aheads.erase(found);
}

ReadAhead* read_ahead_of(FileHandle file) {
    auto found = read_aheads.find(file);
    return found == read_aheads.end() ? nullptr : found->second.get();
}

char last_error[128] = "No error";
int last_error_number = 0;

void remember_error(int error) {
    last_error_number = error;
    std::strncpy(last_error, std::strerror(error), sizeof last_error - 1);
    last_error[sizeof last_error - 1] = '\0';
}

bool ours(FileHandle file) {
    if (open_records.count(file)) return true;
    remember_error(EBADF);
    return false;
}

FileHandle open_file(const char* path, int flags, int folder = AT_FDCWD) {
    if (path == nullptr || path[0] == '\0') {
        remember_error(ENOENT);
        return NO_FILE;
    }
    // Non-blocking for the open only: a named pipe with nobody at the other
    // end must not hang the program (it reads as empty, or fails to create).
    int fd;
    do {
        fd = ::openat(folder, path, flags | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        remember_error(errno);
        return NO_FILE;
    }
    // DOS cannot open a directory as a file; POSIX can, for reading.
    struct stat info{};
    const bool known = fstat(fd, &info) == 0;
    if (known && S_ISDIR(info.st_mode)) {
        ::close(fd);
        remember_error(EISDIR);
        return NO_FILE;
    }
    // A regular file ignores the flag; anything else must block as usual.
    if (!known || !S_ISREG(info.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    OpenRecord& record = note_open(fd);
    if (known) {
        record.by_name = true;
        record.identity = FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)};
        record.length = int64_t(info.st_size);
    }
    return fd;
}

// A file being written for dos_finish_whole: the temporary name its bytes
// go to and the name they are meant for, both relative to `folder` (paths
// as given when it is AT_FDCWD, bare names in a held folder). An empty
// temporary name marks a device written directly.
struct WholeFile {
    std::string temporary;
    std::string final_path;
    ExistingFile existing;
    bool name_was_free = false;  // nothing was under the final name at the start
    int64_t position = 0;  // where the next byte goes
    int64_t size = 0;      // the bytes the file holds
    int folder = AT_FDCWD;  // a held folder's descriptor, which outlives the file
    bool in_memory = false;  // a file of a memory folder: final_path is its whole path
    // Made without a name (O_TMPFILE): it takes one only when whole, and a
    // process that ends before leaves nothing in the folder.
    bool unnamed = false;
};

// A device or a pipe written directly: no file of ours stands behind it.
bool is_direct(const WholeFile& whole) { return whole.temporary.empty() && !whole.unnamed && !whole.in_memory; }

// The bytes of a whole file go out in large pieces: a header of many small
// fields, then data, would be a system call each. They are written before
// the file takes its name (a failed write fails the finish), and a seek or
// a length of the file writes them first.
constexpr uint32_t WRITE_BUFFER_BYTES = 131072;
struct WriteBuffer {
    uint8_t bytes[WRITE_BUFFER_BYTES];  // made without zeroing: only bytes written are used
    uint32_t used = 0;
    bool direct = false;  // the file is past its first buffer
};
std::map<int, std::unique_ptr<WriteBuffer>> write_buffers;
// As for reading: the buffer of the last whole file serves the next one.
std::unique_ptr<WriteBuffer> spare_write_buffer;

void give_write_buffer(int fd) {
    std::unique_ptr<WriteBuffer> buffer = spare_write_buffer ? std::move(spare_write_buffer)
                                                             : std::make_unique_for_overwrite<WriteBuffer>();
    buffer->used = 0;
    buffer->direct = false;
    write_buffers[fd] = std::move(buffer);
}

void drop_write_buffer(int fd) {
    auto found = write_buffers.find(fd);
    if (found == write_buffers.end()) return;
    spare_write_buffer = std::move(found->second);
    write_buffers.erase(found);
}

bool wrote_directly(int fd) {
    auto found = write_buffers.find(fd);
    return found != write_buffers.end() && found->second->direct;
}

bool write_directly(int fd, const uint8_t* in, uint32_t count) { return host_write_all(fd, in, count) == count; }

// False with the reason remembered when the bytes could not be written.
bool flush_write_buffer(int fd) {
    auto found = write_buffers.find(fd);
    if (found == write_buffers.end() || found->second->used == 0) return true;
    WriteBuffer& buffer = *found->second;
    uint32_t used = buffer.used;
    buffer.used = 0;
    if (write_directly(fd, buffer.bytes, used)) return true;
    remember_error(errno);
    return false;
}
std::map<int, WholeFile> whole_files;
// The folders whose leftovers this process has cleared, as their paths
// were given (a folder reached by two paths is merely cleared twice).
std::unordered_set<std::string> cleared_folders;
// The folders this process made: no name in them was taken before.
std::unordered_set<std::string> new_folders;
// The folders held open (dos_hold_folder), by their paths as given, each
// with its descriptor.
std::map<std::string, int> held_folders;
// The held folders that their hold made: what this process knows of them
// is forgotten with the hold, so that a run of many thousand folders
// keeps no record of those it is done with.
std::unordered_set<std::string> folders_made_by_holds;
// The folders held in memory, each with its files' descriptors by name.
std::map<std::string, std::map<std::string, int>> memory_folders;

// A folder path in the form folder_of gives it: no slash at the end.
std::string folder_key(const std::string& folder) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

void files_reset() {
    for (const auto& [fd, whole] : whole_files) {
        if (!whole.temporary.empty()) ::unlinkat(whole.folder, whole.temporary.c_str(), 0);
    }
    for (const auto& [folder, fd] : held_folders) ::close(fd);
    held_folders.clear();
    folders_made_by_holds.clear();
    for (const auto& [folder, files] : memory_folders) {
        for (const auto& [name, fd] : files) ::close(fd);
    }
    memory_folders.clear();
    whole_files.clear();
    cleared_folders.clear();
    new_folders.clear();
    read_aheads.clear();
    write_buffers.clear();
    for (const auto& [fd, record] : open_records) ::close(fd);
    open_records.clear();
    std::strcpy(last_error, "No error");
    last_error_number = 0;
}

FileHandle files_adopt_descriptor(int fd) {
    note_open(fd);
    give_read_ahead(fd);
    return fd;
}

FileHandle dos_open_read(const char* path) {
    FileHandle file = open_file(path, O_RDONLY);
    if (file != NO_FILE) give_read_ahead(file);
    return file;
}
FileHandle dos_create(const char* path) { return open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW); }
FileHandle dos_open_append(const char* path) {
    return open_file(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
}

namespace {

// Reads from the file itself, as many bytes as it has up to count.
int32_t read_directly(FileHandle file, uint8_t* out, uint32_t count, uint32_t done) {
    while (done < count) {
        ssize_t n = ::read(file, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            remember_error(errno);
            return done > 0 ? int32_t(done) : -1;
        }
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

// One read, as many bytes as the file gives it.
int32_t read_once(FileHandle file, uint8_t* out, uint32_t count) {
    ssize_t n;
    do {
        n = ::read(file, out, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) remember_error(errno);
    return int32_t(n);
}

}  // namespace

int32_t dos_read(FileHandle file, void* buffer, uint32_t count) {
    if (!ours(file)) return -1;
    if (count == 0) return 0;  // into no buffer at all, as an empty member's bytes are
    if (count > INT32_MAX) count = INT32_MAX;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (ReadAhead* ahead = read_ahead_of(file)) {
        uint32_t held = ahead->end - ahead->at;
        uint32_t taken = held < count ? held : count;
        std::memcpy(out, ahead->bytes + ahead->at, taken);
        ahead->at += taken;
        done = taken;
        if (done == count) return int32_t(done);
        ahead->at = ahead->end = 0;
        if (count - done >= READ_AHEAD_BYTES / 2) {
            int32_t got = read_directly(file, out, count, done);
            if (got > int32_t(done)) ahead->position += got - int32_t(done);
            return got;
        }
        // A small read: a new piece, of which it takes its part. One call
        // fills it as far as the file goes: a short piece is the file's end.
        int32_t got = read_once(file, ahead->bytes, READ_AHEAD_BYTES);
        if (got < 0) return done > 0 ? int32_t(done) : -1;
        ahead->end = uint32_t(got);
        ahead->position += got;
        uint32_t more = count - done < ahead->end ? count - done : ahead->end;
        std::memcpy(out + done, ahead->bytes, more);
        ahead->at = more;
        return int32_t(done + more);
    }
    return read_directly(file, out, count, 0);
}

namespace {

int32_t write_bytes(FileHandle file, const void* buffer, uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    if (auto found = write_buffers.find(file); found != write_buffers.end()) {
        WriteBuffer& pending = *found->second;
        // Large pieces after the first go straight out: copying them would
        // cost more than the calls it saves.
        const bool large = count >= WRITE_BUFFER_BYTES / 4;
        if (count <= WRITE_BUFFER_BYTES - pending.used && !(large && pending.used == 0 && wrote_directly(file))) {
            std::memcpy(pending.bytes + pending.used, in, count);
            pending.used += count;
            return int32_t(count);
        }
        if (!flush_write_buffer(file)) return -1;
        pending.direct = true;
        if (!large) {
            std::memcpy(pending.bytes, in, count);
            pending.used = count;
            return int32_t(count);
        }
    }
    uint32_t done = uint32_t(host_write_all(file, in, count));
    if (done < count) {
        // A short write is a failure the caller must see (a full disk).
        remember_error(errno);
        return done > 0 ? int32_t(done) : -1;
    }
    return int32_t(done);
}

int64_t seek_file(FileHandle file, int64_t offset, SeekOrigin origin) {
    if (!ours(file)) return -1;
    int whence = origin == SEEK_FROM_START ? SEEK_SET : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    if (!flush_write_buffer(file)) return -1;
    ReadAhead* ahead = read_ahead_of(file);
    if (ahead != nullptr && origin != SEEK_FROM_END) {
        // Where the file stands for its reader, and where the piece began:
        // a seek inside the piece (a tell, too) needs no system call.
        const int64_t piece_start = ahead->position - ahead->end;
        const int64_t target = origin == SEEK_FROM_START ? offset : piece_start + ahead->at + offset;
        if (target >= piece_start && target <= ahead->position) {
            ahead->at = uint32_t(target - piece_start);
            return target;
        }
        offset = target;
        whence = SEEK_SET;
    }
    off_t position = ::lseek(file, off_t(offset), whence);
    if (ahead != nullptr && position >= 0) {
        ahead->at = ahead->end = 0;
        ahead->position = int64_t(position);
    }
    if (position < 0) {
        remember_error(errno);
        return -1;
    }
    return int64_t(position);
}


// A whole file's size, followed through its writes and seeks so that its
// finish can tell it without asking the file system.
void note_written(FileHandle file, int32_t written) {
    if (written <= 0) return;
    auto found = whole_files.find(file);
    if (found == whole_files.end()) return;
    WholeFile& whole = found->second;
    whole.position += written;
    if (whole.position > whole.size) whole.size = whole.position;
}

void note_position(FileHandle file, int64_t position) {
    if (position < 0) return;
    auto found = whole_files.find(file);
    if (found != whole_files.end()) found->second.position = position;
}

}  // namespace

int32_t dos_write(FileHandle file, const void* buffer, uint32_t count) {
    if (!ours(file)) return -1;
    const int32_t written = write_bytes(file, buffer, count);
    note_written(file, written);
    return written;
}

int64_t dos_seek(FileHandle file, int64_t offset, SeekOrigin origin) {
    const int64_t position = seek_file(file, offset, origin);
    note_position(file, position);
    return position;
}

int64_t dos_tell(FileHandle file) { return dos_seek(file, 0, SEEK_FROM_CURRENT); }

int64_t dos_file_length(FileHandle file) {
    if (!ours(file)) return -1;
    if (!flush_write_buffer(file)) return -1;
    struct stat info{};
    if (fstat(file, &info) != 0) {
        remember_error(errno);
        return -1;
    }
    return int64_t(info.st_size);
}

int dos_close(FileHandle file) {
    if (!ours(file)) return -1;
    auto whole = whole_files.find(file);
    if (whole != whole_files.end()) {
        dos_discard_whole(file);
        return 0;
    }
    forget_open(file);
    drop_read_ahead(file);
    if (::close(file) != 0) {
        // The data may not have reached the disk (a full network or USB drive).
        remember_error(errno);
        return -1;
    }
    return 0;
}

int dos_remove(const char* path) {
    if (path == nullptr || ::unlink(path) != 0) {
        remember_error(path == nullptr ? ENOENT : errno);
        return -1;
    }
    return 0;
}

const char* dos_last_error_text() { return last_error; }
int dos_last_error_number() { return last_error_number; }

bool dos_get_current_dir(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return false;
    if (::getcwd(buffer, size) == nullptr) {
        remember_error(errno);
        buffer[0] = '\0';
        return false;
    }
    return true;
}

int dos_change_dir(const char* path) {
    if (path == nullptr || path[0] == '\0' || ::chdir(path) != 0) {
        remember_error(path == nullptr || path[0] == '\0' ? ENOENT : errno);
        return -1;
    }
    return 0;
}

// Whole files.

namespace {

constexpr int RANDOM_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_temporary_name(const char* name) {
    size_t prefix = std::strlen(TEMPORARY_FILE_PREFIX);
    size_t suffix = std::strlen(TEMPORARY_FILE_SUFFIX);
    if (std::strlen(name) != prefix + RANDOM_LETTERS + suffix) return false;
    if (std::strncmp(name, TEMPORARY_FILE_PREFIX, prefix) != 0) return false;
    if (std::strcmp(name + prefix + RANDOM_LETTERS, TEMPORARY_FILE_SUFFIX) != 0) return false;
    for (int i = 0; i < RANDOM_LETTERS; ++i) {
        char c = name[prefix + size_t(i)];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) return false;
    }
    return true;
}

// A temporary file that nobody holds locked was left by a process that
// ended before it could finish; the writer holds its lock to the end.
void clear_leftovers(const std::string& folder, int held) {
    if (!cleared_folders.insert(folder).second) return;
    DIR* directory = nullptr;
    if (held == AT_FDCWD) {
        directory = ::opendir(folder.c_str());
    } else {
        // A descriptor of its own: the listing moves its position.
        int listing = ::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing >= 0 && (directory = ::fdopendir(listing)) == nullptr) ::close(listing);
    }
    if (directory == nullptr) return;
    int folder_fd = ::dirfd(directory);
    while (struct dirent* entry = ::readdir(directory)) {
        if (!is_temporary_name(entry->d_name)) continue;
        int fd = ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened{}, named{};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            ::unlinkat(folder_fd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(directory);
}

uint64_t name_seed() {
    static uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        state = (uint64_t(now.tv_sec) << 30) ^ uint64_t(now.tv_nsec) ^ (uint64_t(::getpid()) << 16) ^ 1;
    }
    // xorshift64: names that differ from one attempt and one process to the next.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

std::string temporary_name(const std::string& folder) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t bits = name_seed();
    std::string name = TEMPORARY_FILE_PREFIX;
    for (int i = 0; i < RANDOM_LETTERS; ++i) {
        name += LETTERS[bits % (sizeof LETTERS - 1)];
        bits /= sizeof LETTERS - 1;
    }
    name += TEMPORARY_FILE_SUFFIX;
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Creates and locks a new temporary file in `folder` (a path, or "" for the
// held folder `held`); -1 with errno set.
int create_temporary(const std::string& folder, int held, std::string& temporary) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        temporary = temporary_name(folder);
        int fd;
        do {
            fd = ::openat(held, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        struct stat info{};
        // Another process clearing leftovers may have taken the file before
        // the lock: a name it removed is no place for the bytes.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The way this process gives an unnamed file its name: linkat of the
// descriptor itself needs a privilege most users lack, while the file's
// entry in /proc links for anyone.
enum class LinkWay : uint8_t { untried, descriptor, proc };
LinkWay link_way = LinkWay::untried;

// Whether an unnamed file can be given a name at all: without /proc and
// without the privilege it could not, and its bytes would be lost.
bool unnamed_files_can_be_named() {
    static const bool proc_there = ::access("/proc/self/fd", F_OK) == 0;
    return proc_there || link_way == LinkWay::descriptor;
}

// A new file without a name in `folder` (a path, or "" for the held folder
// `held`); -1 with errno set. EOPNOTSUPP, EISDIR or EINVAL: the system or
// the file system has no such files.
int create_unnamed(const std::string& folder, int held) {
    int fd;
    do {
        fd = held == AT_FDCWD ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644)
                              : ::openat(held, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool lacks_unnamed_files(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Gives the unnamed file `fd` the name `name` in `at`; fails with EEXIST
// when the name is taken, whatever it is (a link there is not followed).
int link_unnamed(int fd, int at, const char* name) {
    if (link_way != LinkWay::proc) {
        if (::linkat(fd, "", at, name, AT_EMPTY_PATH) == 0) {
            link_way = LinkWay::descriptor;
            return 0;
        }
        // ENOENT is the refusal of a process without the privilege.
        if (errno != ENOENT || link_way == LinkWay::descriptor) return -1;
        link_way = LinkWay::proc;
    }
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, own, at, name, AT_SYMLINK_FOLLOW);
}

// Gives the unnamed file of `whole` a temporary name beside its final one,
// locked as a named temporary file is, for a rename over an existing file.
int link_under_temporary_name(int fd, WholeFile& whole) {
    if (::flock(fd, LOCK_EX) != 0) return -1;
    const std::string folder = whole.folder == AT_FDCWD ? folder_of(whole.final_path) : std::string();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string temporary = temporary_name(folder);
        if (link_unnamed(fd, whole.folder, temporary.c_str()) == 0) {
            whole.temporary = std::move(temporary);
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// A device or a pipe has no file to replace it with: it takes the bytes.
bool is_special(const struct stat& info) {
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

int put_named_in_place(const WholeFile& whole);

// Puts the file under the final name, without replacing an existing one
// when asked. An unnamed file takes a free name, or the name to be kept
// free, in one link; one that replaces takes a temporary name first, as a
// link cannot replace. 0, or -1 with errno set.
int put_in_place(int fd, WholeFile& whole) {
    if (!whole.unnamed) return put_named_in_place(whole);
    const bool link_at_once = whole.existing == ExistingFile::keep || whole.name_was_free;
    if (link_at_once) {
        if (link_unnamed(fd, whole.folder, whole.final_path.c_str()) == 0) return 0;
        // A name taken meanwhile is replaced as any other.
        if (errno != EEXIST || whole.existing == ExistingFile::keep) return -1;
        whole.name_was_free = false;
    }
    if (link_under_temporary_name(fd, whole) != 0) return -1;
    return put_named_in_place(whole);
}

// Puts the temporary file under the final name, without replacing an
// existing one when asked. 0, or -1 with errno set.
int put_named_in_place(const WholeFile& whole) {
    const char* temporary = whole.temporary.c_str();
    const char* final_path = whole.final_path.c_str();
    const int at = whole.folder;
    if (whole.existing == ExistingFile::replace) {
        // Nothing was there to exchange with at the start: a rename puts
        // the file in place in one call, and still replaces a file that
        // took the name meanwhile.
        if (whole.name_was_free) return ::renameat(at, temporary, at, final_path);
        // Exchanging the two names replaces the old file as atomically as a
        // rename does, but spares the flush to the disk that ext4 makes when
        // a rename replaces a file (a rip into a folder of an earlier rip
        // would wait on the disk for every sample). The old file, now under
        // the temporary name, goes right after.
        if (::renameat2(at, temporary, at, final_path, RENAME_EXCHANGE) == 0) {
            struct stat old{};
            if (::fstatat(at, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
                // A folder took the name meanwhile: it goes back, untouched.
                ::renameat2(at, temporary, at, final_path, RENAME_EXCHANGE);
                errno = EISDIR;
                return -1;
            }
            ::unlinkat(at, temporary, 0);
            return 0;
        }
        // No file under the name, or a file system that exchanges nothing.
        return ::renameat(at, temporary, at, final_path);
    }
    if (::renameat2(at, temporary, at, final_path, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a hard link fails just
    // as well when the name exists.
    if (::linkat(at, temporary, at, final_path, 0) != 0) return -1;
    ::unlinkat(at, temporary, 0);
    return 0;
}

void discard(int fd, const WholeFile& whole) {
    drop_write_buffer(fd);
    ::close(fd);
    if (!whole.temporary.empty()) ::unlinkat(whole.folder, whole.temporary.c_str(), 0);
}

}  // namespace

bool dos_is_temporary_name(const char* name) { return name != nullptr && is_temporary_name(name); }

void dos_note_new_folder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return;
    const std::string name = folder_key(folder);
    cleared_folders.insert(name);
    new_folders.insert(name);
}

uint64_t dos_open_serial(FileHandle file) {
    auto found = open_records.find(file);
    return found == open_records.end() ? 0 : found->second.serial;
}

bool dos_file_identity(FileHandle file, FileIdentity& identity) {
    auto found = open_records.find(file);
    if (found == open_records.end() || !found->second.by_name) return false;
    identity = found->second.identity;
    return true;
}

int64_t dos_length_at_open(FileHandle file) {
    auto found = open_records.find(file);
    return found == open_records.end() || !found->second.by_name ? dos_file_length(file) : found->second.length;
}

FileHandle dos_create_whole(const char* path, ExistingFile existing) {
    if (path == nullptr || path[0] == '\0') {
        remember_error(ENOENT);
        return NO_FILE;
    }
    const std::string folder = folder_of(path);
    if (auto memory = memory_folders.find(folder); memory != memory_folders.end()) {
        const std::string name = std::string(path).substr(folder.size() + 1);
        if (existing == ExistingFile::keep && memory->second.count(name) != 0) {
            remember_error(EEXIST);
            return NO_FILE;
        }
        int fd = ::memfd_create("wavepick-whole-file", MFD_CLOEXEC);
        if (fd < 0) {
            remember_error(errno);
            return NO_FILE;
        }
        note_open(fd);
        WholeFile whole{"", path, existing};
        whole.in_memory = true;
        whole_files[fd] = whole;
        give_write_buffer(fd);
        return fd;
    }
    // In a held folder every name is the file's bare name, found through
    // the folder's descriptor, not through the path's names again.
    auto held_folder = held_folders.find(folder);
    const int held = held_folder == held_folders.end() ? AT_FDCWD : held_folder->second;
    const std::string final_path = held == AT_FDCWD ? std::string(path) : std::string(path).substr(folder.size() + 1);
    // In a folder this process made, a name it has not given is free:
    // there is nothing to look at.
    const bool in_new_folder = new_folders.count(folder) != 0;
    struct stat info{};
    const bool found = !in_new_folder && ::fstatat(held, final_path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const bool name_was_free = in_new_folder || (!found && errno == ENOENT);
    if (found) {
        if (S_ISDIR(info.st_mode)) {
            remember_error(EISDIR);
            return NO_FILE;
        }
        if (existing == ExistingFile::keep) {
            remember_error(EEXIST);
            return NO_FILE;
        }
        if (is_special(info)) {
            FileHandle fd = open_file(final_path.c_str(), O_WRONLY | O_NOFOLLOW, held);
            if (fd != NO_FILE) whole_files[fd] = WholeFile{"", final_path, existing, false, 0, 0, held};
            return fd;
        }
    }
    clear_leftovers(folder, held);
    std::string temporary;
    int fd = unnamed_files_can_be_named() ? create_unnamed(folder, held) : -1;
    const bool unnamed = fd >= 0;
    if (!unnamed && (!unnamed_files_can_be_named() || lacks_unnamed_files(errno)))
        fd = create_temporary(held == AT_FDCWD ? folder : std::string(), held, temporary);
    if (fd < 0) {
        remember_error(errno);
        return NO_FILE;
    }
    note_open(fd);
    whole_files[fd] = WholeFile{temporary, final_path, existing, name_was_free, 0, 0, held, false, unnamed};
    give_write_buffer(fd);
    return fd;
}

namespace {

// A finished file of a memory folder takes its name there.
int keep_in_memory(int fd, const WholeFile& whole, uint64_t* size) {
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        const int failure = errno;
        ::close(fd);
        remember_error(failure);
        return -1;
    }
    const std::string folder = folder_of(whole.final_path);
    auto memory = memory_folders.find(folder);
    const std::string name = whole.final_path.substr(folder.size() + 1);
    if (memory == memory_folders.end() || (whole.existing == ExistingFile::keep && memory->second.count(name) != 0)) {
        ::close(fd);
        remember_error(memory == memory_folders.end() ? ENOENT : EEXIST);
        return -1;
    }
    auto [place, added] = memory->second.emplace(name, fd);
    if (!added) {
        ::close(place->second);
        place->second = fd;
    }
    if (size != nullptr) *size = uint64_t(info.st_size);
    return 0;
}

}  // namespace

int dos_finish_whole(FileHandle file, uint64_t* size) {
    if (size != nullptr) *size = 0;
    auto found = whole_files.find(file);
    if (found == whole_files.end() || !ours(file)) {
        remember_error(EBADF);
        return -1;
    }
    WholeFile whole = found->second;
    const bool written = flush_write_buffer(file);
    const int write_failure = errno;
    drop_write_buffer(file);
    whole_files.erase(found);
    forget_open(file);
    if (!written) {
        discard(file, whole);
        remember_error(write_failure);
        return -1;
    }
    if (whole.in_memory) return keep_in_memory(file, whole, size);
    if (is_direct(whole)) {
        // A device holds no bytes as a file does.
        if (::close(file) == 0) return 0;
        remember_error(errno);
        return -1;
    }
    // The rename comes while the file is still open and locked, so that no
    // other process takes it for a leftover in between.
    if (put_in_place(file, whole) != 0) {
        int failure = errno;
        discard(file, whole);
        remember_error(failure);
        return -1;
    }
    if (::close(file) != 0) {
        // The last bytes may never have reached the disk: the file under
        // the name is this one, and it is not whole.
        remember_error(errno);
        ::unlinkat(whole.folder, whole.final_path.c_str(), 0);
        return -1;
    }
    if (size != nullptr) *size = uint64_t(whole.size);
    return 0;
}

bool dos_discard_whole(FileHandle file) {
    auto found = whole_files.find(file);
    if (found == whole_files.end() || !ours(file)) return false;
    WholeFile whole = found->second;
    whole_files.erase(found);
    forget_open(file);
    discard(file, whole);
    return !is_direct(whole);
}

void dos_hold_memory_folder(const char* folder) {
    if (folder != nullptr && folder[0] != '\0') memory_folders[folder_key(folder)];
}

int64_t dos_memory_file_length(const char* path) {
    if (path == nullptr) return -1;
    const std::string whole = path;
    auto memory = memory_folders.find(folder_of(whole));
    if (memory == memory_folders.end()) return -1;
    auto file = memory->second.find(whole.substr(memory->first.size() + 1));
    struct stat info{};
    if (file == memory->second.end() || ::fstat(file->second, &info) != 0) return -1;
    return int64_t(info.st_size);
}

void dos_clear_memory_folder(const char* folder) {
    auto memory = memory_folders.find(folder_key(folder != nullptr ? folder : ""));
    if (memory == memory_folders.end()) return;
    for (const auto& [name, fd] : memory->second) ::close(fd);
    memory->second.clear();
}

// Held folders.

namespace {

// Opens the folder `name` in `parent` without following a link, making it
// when it is missing; -1 with the reason in `problem`.
int open_folder_in(int parent, const std::string& name, const std::string& shown, bool& made, std::string& problem) {
    made = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == ENOENT && attempt == 0) {
            // Another process may make it at the same moment: then it is there.
            if (::mkdirat(parent, name.c_str(), 0777) == 0) {
                made = true;
            } else if (errno != EEXIST) {
                problem = "cannot make the folder " + shown + ": " + std::strerror(errno);
                return -1;
            }
            continue;
        }
        const int error = errno;
        struct stat info{};
        if ((error == ENOTDIR || error == ELOOP) && ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            problem = S_ISLNK(info.st_mode) ? shown + " is a symbolic link"
                                            : "cannot make the folder " + shown + ": " + std::strerror(EEXIST);
        } else {
            problem = "cannot open the folder " + shown + ": " + std::strerror(error);
        }
        return -1;
    }
    problem = "cannot open the folder " + shown + ": " + std::strerror(errno);
    return -1;
}

}  // namespace

bool dos_hold_folder(const std::string& base, const std::string& below, std::string& problem) {
    problem.clear();
    // The path as the callers form it: one '/' between base and below.
    const std::string key =
        folder_key(below.empty() ? base : !base.empty() && base.back() == '/' ? base + below : base + "/" + below);
    if (held_folders.count(key) != 0) return true;
    // The base is the user's: a link there is theirs to make, and followed.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot open the folder " + base + ": " + std::strerror(errno);
        return false;
    }
    std::string shown = folder_key(base);
    bool made_last = false;
    size_t start = 0;
    while (start < below.size()) {
        size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        const std::string name = below.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") continue;
        shown += "/" + name;
        if (name == "..") {
            ::close(fd);
            problem = shown + " would leave the output folder";
            return false;
        }
        int inner = open_folder_in(fd, name, shown, made_last, problem);
        ::close(fd);
        if (inner < 0) return false;
        fd = inner;
    }
    held_folders[key] = fd;
    if (made_last) {
        dos_note_new_folder(key.c_str());
        folders_made_by_holds.insert(key);
    }
    return true;
}

void dos_release_folder(const std::string& folder) {
    const std::string key = folder_key(folder);
    auto found = held_folders.find(key);
    if (found == held_folders.end()) return;
    ::close(found->second);
    held_folders.erase(found);
    if (folders_made_by_holds.erase(key) != 0) {
        // A later whole file there, if any, looks at the folder as at any other.
        new_folders.erase(key);
        cleared_folders.erase(key);
    }
}
