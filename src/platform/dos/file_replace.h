// Replacing a host file whole: the new contents are written beside the old
// file, flushed to the disk and renamed over it, so a reader sees either the
// old file or the new one, never a part of either. Shared by the program's
// own file and the user's settings file.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/dos/host_write.h"  // what fills a new file writes with it

// Closes a descriptor when it goes out of scope.
struct HostDescriptor {
    int fd = -1;
    explicit HostDescriptor(int descriptor = -1) : fd(descriptor) {}
    HostDescriptor(const HostDescriptor&) = delete;
    HostDescriptor& operator=(const HostDescriptor&) = delete;
    ~HostDescriptor();
    void reset(int descriptor = -1);
};

std::string host_error_text(int error_number);

std::string host_directory_of(const std::string& path);
std::string host_name_of(const std::string& path);

// What the new file is made of: `fill` writes its contents into `fd` and
// returns false with the reason in `error` when it cannot.
using FillNewFile = std::function<bool(int fd, std::string& error)>;

// How the new file stands in for the old one.
struct NewFileRules {
    mode_t mode = 0600;  // permission bits, set after the owner
    bool keep_owner = false;  // give it `owner` and `group` where the system allows
    uid_t owner = 0;
    gid_t group = 0;
};

// Makes a new file with `fill`, and renames it over `path` (which need not
// exist). The file being written has no name where the file system allows
// it, so a process killed half-way leaves nothing behind; elsewhere it is a
// hidden ".NAME.new-XXXXXX" beside `path`, removed on every failure. False
// with the reason in `error`; `path` is then as it was.
bool replace_file_whole(const std::string& path, const NewFileRules& rules, const FillNewFile& fill,
                        std::string& error);

// Removes the hidden ".NAME.new-XXXXXX" files that replace_file_whole leaves
// beside `path` when a process is killed between naming its new file and the
// rename. Only for a caller holding the lock that every writer of `path`
// takes, since another writer's file would look the same.
void remove_replace_leftovers(const std::string& path);
