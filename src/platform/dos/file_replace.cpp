#include "platform/dos/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr char LEFTOVER_MARK[] = ".new-";
constexpr size_t LEFTOVER_SUFFIX = 6;  // as mkstemp's XXXXXX
constexpr char NAME_CHARACTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NAME_TRIES = 100;

std::string leftover_prefix(const std::string& path) {
    std::string prefix = ".";
    prefix += host_name_of(path);
    prefix += LEFTOVER_MARK;
    return prefix;
}

std::string random_suffix() {
    static std::random_device source;
    std::string suffix;
    for (size_t i = 0; i < LEFTOVER_SUFFIX; ++i) suffix += NAME_CHARACTERS[source() % (sizeof NAME_CHARACTERS - 1)];
    return suffix;
}

// The rename is durable only once the directory entry itself reached the disk.
void sync_directory(const std::string& directory) {
    HostDescriptor dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) fsync(dir.fd);
}

// Owner first: a change of owner clears the set-user-ID bits that the mode
// then puts back.
bool give_owner_and_mode(int fd, const NewFileRules& rules, std::string& error) {
    if (rules.keep_owner && fchown(fd, rules.owner, rules.group) != 0) {
        // An ordinary user may still give the file a group of their own.
        if (fchown(fd, static_cast<uid_t>(-1), rules.group) != 0) {
            // The file then belongs to whoever writes it, as any new file.
        }
    }
    if (fchmod(fd, rules.mode) != 0) {
        error = host_error_text(errno);
        return false;
    }
    return true;
}

bool fill_and_flush(int fd, const NewFileRules& rules, const FillNewFile& fill, std::string& error) {
    if (!give_owner_and_mode(fd, rules, error)) return false;
    if (!fill(fd, error)) return false;
    if (fsync(fd) != 0) {
        error = host_error_text(errno);
        return false;
    }
    return true;
}

enum class Outcome { DONE, FAILED, UNSUPPORTED };

// The new file without a name until it is complete: a kill at any moment
// before the link leaves nothing in the directory.
Outcome replace_through_unnamed_file(const std::string& path, const NewFileRules& rules, const FillNewFile& fill,
                                     std::string& error) {
    std::string directory = host_directory_of(path);
    HostDescriptor file(open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.fd < 0) {
        // Older kernels and some file systems (network, FUSE) have none.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) return Outcome::UNSUPPORTED;
        error = host_error_text(errno);
        return Outcome::FAILED;
    }
    if (!fill_and_flush(file.fd, rules, fill, error)) return Outcome::FAILED;

    // A name beside the target, then the rename over it: link cannot replace.
    std::string own_link = std::string("/proc/self/fd/").append(std::to_string(file.fd));
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        std::string name = directory + "/" + leftover_prefix(path) + random_suffix();
        int linked = linkat(file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && errno != EEXIST)
            linked = linkat(AT_FDCWD, own_link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0) {
            if (errno == EEXIST) continue;
            return Outcome::UNSUPPORTED;  // no /proc: the named way still works
        }
        if (rename(name.c_str(), path.c_str()) != 0) {
            error = host_error_text(errno);
            unlink(name.c_str());
            return Outcome::FAILED;
        }
        sync_directory(directory);
        return Outcome::DONE;
    }
    error = "no free name for the new file";
    return Outcome::FAILED;
}

bool replace_through_named_file(const std::string& path, const NewFileRules& rules, const FillNewFile& fill,
                                std::string& error) {
    std::string directory = host_directory_of(path);
    std::string pattern = directory + "/" + leftover_prefix(path) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    HostDescriptor file(mkostemp(name.data(), O_CLOEXEC));
    if (file.fd < 0) {
        error = host_error_text(errno);
        return false;
    }
    bool written = fill_and_flush(file.fd, rules, fill, error);
    int closed = close(file.fd);
    file.fd = -1;
    if (written && closed != 0) {
        error = host_error_text(errno);
        written = false;
    }
    if (!written || rename(name.data(), path.c_str()) != 0) {
        if (written) error = host_error_text(errno);
        unlink(name.data());
        return false;
    }
    sync_directory(directory);
    return true;
}

}  // namespace

HostDescriptor::~HostDescriptor() { reset(); }

void HostDescriptor::reset(int descriptor) {
    if (fd >= 0) close(fd);
    fd = descriptor;
}

std::string host_error_text(int error_number) { return std::strerror(error_number); }

std::string host_directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string host_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool replace_file_whole(const std::string& path, const NewFileRules& rules, const FillNewFile& fill,
                        std::string& error) {
    Outcome outcome = replace_through_unnamed_file(path, rules, fill, error);
    if (outcome == Outcome::DONE) return true;
    if (outcome == Outcome::FAILED) return false;
    return replace_through_named_file(path, rules, fill, error);
}

void remove_replace_leftovers(const std::string& path) {
    std::string directory = host_directory_of(path);
    std::string prefix = leftover_prefix(path);
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return;
    std::vector<std::string> leftovers;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + LEFTOVER_SUFFIX || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.find_first_not_of(NAME_CHARACTERS, prefix.size()) != std::string::npos) continue;
        leftovers.push_back(directory + "/" + name);
    }
    closedir(listing);
    for (const std::string& leftover : leftovers) {
        struct stat status {};
        // Only files: a folder of that name is nobody's leftover.
        if (lstat(leftover.c_str(), &status) == 0 && S_ISREG(status.st_mode)) unlink(leftover.c_str());
    }
}
