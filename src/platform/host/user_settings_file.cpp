#include "platform/host/user_settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos/file_replace.h"

namespace {

constexpr char FOLDER_NAME[] = "wavepick";
constexpr char FILE_NAME[] = "config";
constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t FILE_MODE = 0600;

// The folder a variable names, without closing separators ("/" is the
// root, as ""); empty when it is unset or relative.
std::string absolute_folder(const char* name, bool& found) {
    const char* value = std::getenv(name);
    found = value != nullptr && value[0] == '/';
    if (!found) return "";
    std::string folder = value;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
}

// Creates `folder` and the folders above it that are missing.
bool make_folders(const std::string& folder, std::string& error) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        error = host_error_text(ENOTDIR);
        return false;
    }
    if (errno != ENOENT) {
        error = host_error_text(errno);
        return false;
    }
    std::string above = host_directory_of(folder);
    if (above != folder && !make_folders(above, error)) return false;
    if (mkdir(folder.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
        error = host_error_text(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string user_settings_path() {
    bool found = false;
    std::string base = absolute_folder("XDG_CONFIG_HOME", found);
    if (!found) {
        std::string home = absolute_folder("HOME", found);
        if (!found) return "";
        base = home + "/.config";
    }
    return base + "/" + FOLDER_NAME + "/" + FILE_NAME;
}

SettingsFileRead user_settings_read(const std::string& path, uint8_t* bytes, uint32_t size, uint32_t& got,
                                    std::string& error) {
    got = 0;
    HostDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        // A folder that is no folder (a file in the way) holds no settings either.
        if (errno == ENOENT || errno == ENOTDIR) return SettingsFileRead::ABSENT;
        error = host_error_text(errno);
        return SettingsFileRead::UNREADABLE;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        error = host_error_text(errno);
        return SettingsFileRead::UNREADABLE;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return SettingsFileRead::UNREADABLE;
    }
    ssize_t count = host_read_all(file.fd, bytes, size);
    if (count < 0) {
        error = host_error_text(errno);
        return SettingsFileRead::UNREADABLE;
    }
    got = static_cast<uint32_t>(count);
    uint8_t more = 0;
    if (got == size && host_read_all(file.fd, &more, 1) == 1) got = size + 1;
    return SettingsFileRead::READ;
}

bool user_settings_write(const std::string& path, const uint8_t* bytes, uint32_t size, std::string& error) {
    std::string folder = host_directory_of(path);
    if (!make_folders(folder, error)) return false;
    HostDescriptor lock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock.fd < 0) {
        error = host_error_text(errno);
        return false;
    }
    int locked;
    do {
        locked = flock(lock.fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    remove_replace_leftovers(path);
    NewFileRules rules;
    rules.mode = FILE_MODE;
    return replace_file_whole(
        path, rules,
        [&](int fd, std::string& fill_error) {
            if (host_write_all(fd, bytes, size) == size) return true;
            fill_error = host_error_text(errno);
            return false;
        },
        error);
}
