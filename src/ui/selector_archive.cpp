#include "ui/selector_archive.h"

#include <new>
#include <set>

#include "modules/archive_members.h"
#include "modules/module_loader.h"

namespace {

ArchiveLimits member_limits() {
    ArchiveLimits limits;
    limits.member_bytes = DEFAULT_MEMBER_LIMIT;  // what a member held in memory may cost
    return limits;
}

}  // namespace

bool is_selector_archive(const char* name, uint8_t attributes) {
    // Only regular files are looked into: opening a device or a named pipe
    // could wait for ever.
    const bool regular = (attributes & DOS_ATTR_ARCHIVE) != 0 &&
                         (attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) == 0;
    return regular && archive_kind_with_members(name) != ArchiveKind::none;
}

ArchiveRead read_selector_archive(const std::string& host_path, SelectorArchive& archive) {
    archive = SelectorArchive{};
    archive.host_path = host_path;
    ArchiveVisitor visitor;
    visitor.member = [&](const std::string& path, FileHandle&) { archive.members.push_back(safe_member_path(path)); };
    ArchiveWalk walk;
    try {
        walk = walk_archive(host_path, member_limits(), visitor);
    } catch (const std::bad_alloc&) {
        // What the walk could not have is the archive's failure, not the program's end.
        return ArchiveRead::damaged;
    }
    if (walk.kind == ArchiveKind::none || (walk.members == 0 && walk.problems > 0)) return ArchiveRead::damaged;
    return walk.problems > 0 || !walk.complete ? ArchiveRead::partly : ArchiveRead::whole;
}

std::vector<ArchiveRow> archive_rows(const SelectorArchive& archive, const char* host_mask) {
    std::vector<ArchiveRow> rows{ArchiveRow{ArchiveRow::parent, "..", "", 0}};
    std::vector<ArchiveRow> files;
    std::set<std::string> folders_listed;
    const std::string& folder = archive.folder;
    for (size_t i = 0; i < archive.members.size(); ++i) {
        const std::string& path = archive.members[i];
        if (path.compare(0, folder.size(), folder) != 0) continue;
        const std::string rest = path.substr(folder.size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            if (host_mask[0] != 0 && dos_wildcard_match(host_mask, rest.c_str()))
                files.push_back(ArchiveRow{ArchiveRow::member, rest, "", i});
            continue;
        }
        const std::string sub = folder + rest.substr(0, slash + 1);
        if (folders_listed.insert(sub).second)
            rows.push_back(ArchiveRow{ArchiveRow::folder, rest.substr(0, slash), sub, 0});
    }
    rows.insert(rows.end(), files.begin(), files.end());
    return rows;
}

std::string parent_folder(const std::string& folder) {
    if (folder.size() < 2) return "";
    const size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

FileHandle open_archive_member(const SelectorArchive& archive, size_t member) {
    if (member >= archive.members.size()) return NO_FILE;
    // Members are known by their place: an archive may hold one path twice.
    // The path must still be the one listed, or the archive has changed.
    size_t place = 0;
    FileHandle file = NO_FILE;
    ArchiveVisitor visitor;
    visitor.member = [&](const std::string& path, FileHandle& bytes) {
        if (place++ != member || safe_member_path(path) != archive.members[member]) return;
        file = bytes;
        bytes = NO_FILE;
    };
    try {
        walk_archive(archive.host_path, member_limits(), visitor);
    } catch (const std::bad_alloc&) {
        if (file != NO_FILE) dos_close(file);
        return NO_FILE;
    }
    return file;
}

std::string member_base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
