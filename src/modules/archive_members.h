// Module collections kept in archives, read in memory without unpacking
// anything to disk: which files are archives of a kind the program takes,
// and their members in order, each with its bytes. The batch ripper walks
// them whole; the file selector lists them as folders of modules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

enum class ArchiveKind : uint8_t {
    none,       // not an archive the ripper takes (a module, most likely)
    zip,
    seven_zip,
    tar,
    tar_gzip,
    tar_bzip2,
    tar_xz,
    lha,        // LHA/LZH
    gzip_file,  // a bare gzip file of one file
};

// "zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "lha", "gz"; "" for none.
const char* archive_kind_name(ArchiveKind kind);

// A member larger than this is refused rather than held in memory. A
// module may be larger (up to MODULE_SIZE_LIMIT), but no module of a real
// collection comes near: a gigabyte in memory is what a member may cost.
constexpr uint64_t DEFAULT_MEMBER_LIMIT = uint64_t(1) << 30;  // 1 GiB

// The first bytes of a member, read before the rest: they tell whether it
// can be a module at all. A member without the signature of a format of
// our own readers, nor of an archive, is read no further than
// FALLBACK_SIZE_LIMIT (no reader could take a larger one), and a member
// that begins with this many zero bytes no further than these.
constexpr size_t MEMBER_PREFIX_BYTES = size_t(64) << 10;

struct ArchiveLimits {
    uint64_t member_bytes = DEFAULT_MEMBER_LIMIT;
};

// Something that could not be read. member is the path of the member
// (inside a nested archive: the nested archive's path, '/', the path inside
// it); empty when the archive itself is at fault. The reason is
// libarchive's own text where it gives one.
struct ArchiveProblem {
    std::string member;
    std::string reason;
};

// What a walk hands over, in archive order. A member's path is the bytes
// the archive stores, not checked or converted: it is text from outside
// (see safe_member_path before using it in a file name). A member's bytes
// come as a file held in memory (memory_file.h) at its start, which the
// walk closes after the call unless the call takes it (and sets `file` to
// NO_FILE). A member that its first bytes show to be no module (nor an
// archive) goes to not_module instead, with the reason, unread beyond them.
struct ArchiveVisitor {
    std::function<void(const std::string& path, FileHandle& file)> member;
    std::function<void(const ArchiveProblem& problem)> problem;
    std::function<void(const std::string& path, const std::string& reason)> not_module;
};

struct ArchiveWalk {
    ArchiveKind kind = ArchiveKind::none;
    size_t members = 0;   // members handed over
    size_t problems = 0;  // problems reported
    bool complete = false;  // false when a fault ended the walk before the archive's end
};

// The kind of archive the file at host_path is; none for anything else,
// for a file that cannot be opened too. A damaged archive still has its
// kind: walking it reports the damage.
ArchiveKind archive_kind(const std::string& host_path);
// The same for bytes in memory.
ArchiveKind archive_kind_of_bytes(const uint8_t* bytes, size_t size);
// The kind of an archive that holds something: none also for one whose end
// comes before its first member, such as a file of zeros, which reads as an
// empty tar. A damaged archive keeps its kind.
ArchiveKind archive_kind_with_members(const std::string& host_path);

// Walks the archive at host_path: every regular file in it goes to
// visitor.member with its path and bytes (folders, links and devices are
// passed over). A member that is itself an archive is walked in turn, as a
// folder of its own name; an archive inside that one is reported and not
// opened. A member that is damaged or larger than limits.member_bytes is
// reported and the walk goes on with the next one, as far as the archive's
// format allows. A file that is not an archive gives kind none and no calls.
ArchiveWalk walk_archive(const std::string& host_path, const ArchiveLimits& limits, const ArchiveVisitor& visitor);

// A member path made fit to become folders and a file name below an output
// folder: '/' and '\' both separate; empty, "." and ".." components are
// dropped, so the result is relative and never climbs out; control codes
// become '_'. Other bytes stay as they are. "_" when nothing is left.
std::string safe_member_path(std::string_view member_path);
