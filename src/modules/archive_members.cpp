#include "modules/archive_members.h"

#include "modules/archive_library.h"
#include "modules/format_table.h"
#include "modules/module_loader.h"

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Bytes asked of libarchive at once.
constexpr size_t READ_PIECE = size_t(1) << 16;
// libarchive may ask for a read to be tried again; a damaged archive must
// not keep the walk asking for ever.
constexpr int RETRY_LIMIT = 8;
// The folder depth of archives that are opened: the archive itself (0) and
// archives among its members (1).
constexpr int DEEPEST_OPENED = 1;

// Where an archive's bytes come from: a host file, or a member in memory.
// name is the file's own name, which a bare gzip file's one member takes.
struct Source {
    const std::string* host_path = nullptr;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::string name;
};

struct ReaderFree {
    void operator()(archive* reader) const { archive_library().read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

enum class Formats { archives, bare_gzip };

// A reader opened on the source for the formats the ripper takes, or null
// with libarchive's reason when none of them takes it.
Reader open_reader(const Source& source, Formats formats, std::string& error) {
    Reader reader(archive_library().read_new());
    if (!reader) {
        const char* problem = archive_library_problem();
        error = problem != nullptr ? problem : "out of memory";
        return reader;
    }
    archive* a = reader.get();
    archive_library().read_support_filter_gzip(a);
    if (formats == Formats::archives) {
        archive_library().read_support_filter_bzip2(a);
        archive_library().read_support_filter_xz(a);
        archive_library().read_support_format_zip(a);
        archive_library().read_support_format_7zip(a);
        archive_library().read_support_format_tar(a);
        archive_library().read_support_format_lha(a);
    } else {
        // Raw takes any bytes at all; the gzip filter must have taken the
        // file for it to be a gzip file (checked by the caller).
        archive_library().read_support_format_raw(a);
    }
    int opened = source.host_path != nullptr ? archive_library().read_open_filename(a, source.host_path->c_str(), READ_PIECE)
                                             : archive_library().read_open_memory(a, source.bytes, source.size);
    if (opened != ARCHIVE_OK) {
        const char* text = archive_library().error_string(a);
        error = text != nullptr ? text : "cannot be opened";
        reader.reset();
    }
    return reader;
}

// What the reader found, known once the first header has been read.
ArchiveKind kind_of_reader(archive* a) {
    int filter = archive_library().filter_code(a, 0);
    switch (archive_library().format(a) & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP: return filter == ARCHIVE_FILTER_NONE ? ArchiveKind::zip : ArchiveKind::none;
        case ARCHIVE_FORMAT_7ZIP: return filter == ARCHIVE_FILTER_NONE ? ArchiveKind::seven_zip : ArchiveKind::none;
        case ARCHIVE_FORMAT_LHA: return filter == ARCHIVE_FILTER_NONE ? ArchiveKind::lha : ArchiveKind::none;
        case ARCHIVE_FORMAT_TAR:
            switch (filter) {
                case ARCHIVE_FILTER_NONE: return ArchiveKind::tar;
                case ARCHIVE_FILTER_GZIP: return ArchiveKind::tar_gzip;
                case ARCHIVE_FILTER_BZIP2: return ArchiveKind::tar_bzip2;
                case ARCHIVE_FILTER_XZ: return ArchiveKind::tar_xz;
                default: return ArchiveKind::none;
            }
        default: return ArchiveKind::none;
    }
}

// An archive opened and its first header read (the status and entry of
// that read wait for the walk). A compressed file that libarchive cannot
// even open has its kind and no reader; open_error says why.
struct OpenArchive {
    Reader reader;
    ArchiveKind kind = ArchiveKind::none;
    int first_status = ARCHIVE_EOF;
    archive_entry* first_entry = nullptr;
    std::string open_error;
};

// The first bytes of the source, fewer when it is shorter.
std::vector<uint8_t> leading_bytes(const Source& source, size_t count) {
    std::vector<uint8_t> bytes(count);
    if (source.host_path == nullptr) {
        bytes.assign(source.bytes, source.bytes + std::min(count, source.size));
        return bytes;
    }
    FILE* file = std::fopen(source.host_path->c_str(), "rb");
    size_t got = file != nullptr ? std::fread(bytes.data(), 1, count, file) : 0;
    if (file != nullptr) std::fclose(file);
    bytes.resize(got);
    return bytes;
}

// The compression a file's signature names, for a compressed file cut so
// short (or so damaged) that libarchive refuses to open it: opening
// decompresses ahead and fails on the damage. gzip is taken alone or around
// a tar, bzip2 and xz only around a tar.
ArchiveKind kind_by_signature(const Source& source) {
    static const uint8_t GZIP[] = {0x1f, 0x8b, 0x08};
    static const uint8_t BZIP2[] = {'B', 'Z', 'h'};
    static const uint8_t XZ[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
    std::vector<uint8_t> start = leading_bytes(source, sizeof XZ);
    auto starts_with = [&](const uint8_t* signature, size_t size) {
        return start.size() >= size && std::equal(signature, signature + size, start.begin());
    };
    if (starts_with(GZIP, sizeof GZIP)) return ArchiveKind::gzip_file;
    if (starts_with(BZIP2, sizeof BZIP2) && start.size() > 3 && start[3] >= '1' && start[3] <= '9')
        return ArchiveKind::tar_bzip2;
    if (starts_with(XZ, sizeof XZ)) return ArchiveKind::tar_xz;
    return ArchiveKind::none;
}

OpenArchive open_archive(const Source& source) {
    OpenArchive open;
    std::string error;
    open.reader = open_reader(source, Formats::archives, error);
    if (open.reader) {
        open.first_status = archive_library().read_next_header(open.reader.get(), &open.first_entry);
        open.kind = kind_of_reader(open.reader.get());
        if (open.kind != ArchiveKind::none) return open;
    }
    // A gzip file that holds no archive: a module packed on its own.
    open.reader = open_reader(source, Formats::bare_gzip, error);
    if (open.reader && archive_library().filter_code(open.reader.get(), 0) == ARCHIVE_FILTER_GZIP) {
        open.first_status = archive_library().read_next_header(open.reader.get(), &open.first_entry);
        open.kind = ArchiveKind::gzip_file;
        return open;
    }
    open = OpenArchive{};
    open.kind = kind_by_signature(source);
    if (open.kind != ArchiveKind::none) open.open_error = error;
    return open;
}

std::string error_text(archive* a, const char* otherwise) {
    const char* text = archive_library().error_string(a);
    return text != nullptr && text[0] != 0 ? text : otherwise;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare gzip file stores no member name we rely on: its one member is the
// file's own name without ".gz".
std::string gzip_member_name(const std::string& file_name) {
    size_t length = file_name.size();
    if (length > 3 && file_name[length - 3] == '.' && (file_name[length - 2] | 0x20) == 'g' &&
        (file_name[length - 1] | 0x20) == 'z')
        return file_name.substr(0, length - 3);
    return file_name;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string size_text(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// libarchive gives member names in the charset of the locale in force. A
// program starts in the "C" locale, where a name stored as UTF-8 (zip) or
// UTF-16 (7z) with any letter beyond ASCII cannot be converted and is lost.
// For one walk this thread's locale is UTF-8: such names come as UTF-8, and
// names stored without a charset (tar, LHA, older zips) as their bytes.
class Utf8Names {
public:
    Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr))) {
        if (utf8_ != locale_t(nullptr)) previous_ = uselocale(utf8_);
    }
    ~Utf8Names() {
        if (utf8_ == locale_t(nullptr)) return;
        uselocale(previous_);
        freelocale(utf8_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = locale_t(nullptr);
};

enum class MemberRead { whole, refused, damaged, fatal, no_module };

// Whether the first bytes of a member are those of an archive the walk
// opens, by the signatures of their formats (a prefix alone is often too
// short for libarchive to open).
bool signature_of_archive(const std::vector<uint8_t>& start) {
    auto at = [&](size_t offset, const char* text, size_t size) {
        return start.size() >= offset + size && std::equal(text, text + size, start.begin() + long(offset),
                                                            [](char a, uint8_t b) { return uint8_t(a) == b; });
    };
    return at(0, "\x1f\x8b", 2) || at(0, "BZh", 3) || at(0, "\xfd" "7zXZ", 5) || at(0, "7z\xbc\xaf\x27\x1c", 6) ||
           at(0, "PK\x03\x04", 4) || at(0, "PK\x05\x06", 4) || at(0, "PK\x07\x08", 4) || at(257, "ustar", 5) ||
           (at(2, "-l", 2) && at(6, "-", 1));
}

bool all_zero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Closes a member's memory file (or forgets its bytes) unless it was taken.
struct MemberFile {
    MemoryFileWriter writer;
    FileHandle file = NO_FILE;
    MemberFile() = default;
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;
    ~MemberFile() {
        dos_drop_memory_file(writer);
        if (file != NO_FILE) dos_close(file);
    }
};

class Walker {
public:
    Walker(const ArchiveLimits& limits, const ArchiveVisitor& visitor, ArchiveWalk& result)
        : limits_(limits), visitor_(visitor), result_(result), piece_(READ_PIECE) {}

    // Walks an opened archive whose members appear under folder; true when
    // it was read to its end.
    bool walk(OpenArchive& open, const Source& source, const std::string& folder, int depth) {
        if (!open.reader) {
            problem(folder, open.open_error);
            return false;
        }
        archive* a = open.reader.get();
        int status = open.first_status;
        archive_entry* entry = open.first_entry;
        int retries = 0;
        size_t index = 0;
        for (;; status = archive_library().read_next_header(a, &entry)) {
            if (status == ARCHIVE_EOF) return true;
            if (status == ARCHIVE_RETRY && ++retries <= RETRY_LIMIT) continue;
            if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) {
                problem(folder, error_text(a, "the archive is damaged"));
                return false;
            }
            retries = 0;
            ++index;
            std::string path = joined(folder, member_name(entry, open.kind, source, index));
            if (status == ARCHIVE_FAILED) {
                // This member's header is bad; libarchive goes on with the next.
                problem(path, error_text(a, "the member's header is damaged"));
                continue;
            }
            // Folders, links and devices hold no module; a hard link's data
            // is with the member it links to.
            if (archive_library().entry_filetype(entry) != AE_IFREG || archive_library().entry_hardlink(entry) != nullptr) continue;
            MemberFile member;
            bool archive_like = false;
            MemberRead read = read_member(a, entry, path, member, archive_like);
            if (read == MemberRead::fatal) return false;
            if (read == MemberRead::whole) take(path, member, archive_like, depth);
        }
    }

    void problem(const std::string& member, const std::string& reason) {
        ++result_.problems;
        if (visitor_.problem) visitor_.problem(ArchiveProblem{member, reason});
    }

private:
    std::string member_name(archive_entry* entry, ArchiveKind kind, const Source& source, size_t index) {
        if (kind == ArchiveKind::gzip_file) return gzip_member_name(source.name);
        const char* name = archive_library().entry_pathname(entry);
        if (name == nullptr) name = archive_library().entry_pathname_utf8(entry);
        if (name != nullptr && name[0] != 0) return name;
        return "(member " + std::to_string(index) + " without a name)";
    }

    std::string too_large(uint64_t size) const {
        return "larger than the limit of " + size_text(limits_.member_bytes) +
               (size > 0 ? " (" + size_text(size) + ")" : std::string());
    }

    // The next piece of the member's data into piece_; its size, 0 at the
    // end, or the libarchive status of a failure.
    la_ssize_t next_piece(archive* a) {
        for (int retries = 0;; ++retries) {
            la_ssize_t got = archive_library().read_data(a, piece_.data(), piece_.size());
            if (got != ARCHIVE_RETRY || retries >= RETRY_LIMIT) return got;
        }
    }

    MemberRead failed_read(archive* a, const std::string& path, la_ssize_t got) {
        problem(path, error_text(a, "the member's data is damaged"));
        return got == ARCHIVE_FATAL ? MemberRead::fatal : MemberRead::damaged;
    }

    MemberRead no_module(const std::string& path, const std::string& reason) {
        if (visitor_.not_module) visitor_.not_module(path, reason);
        return MemberRead::no_module;
    }

    MemberRead cannot_hold(const std::string& path, uint64_t held) {
        problem(path, std::string("cannot hold it in memory: ") + std::strerror(errno) + " (after " + size_text(held) +
                          ")");
        return MemberRead::refused;
    }

    // Reads the member into a file held in memory, piece by piece, never
    // more than the limit: its first bytes first, which tell how far it is
    // worth reading (archive_like: they are an archive's).
    MemberRead read_member(archive* a, archive_entry* entry, const std::string& path, MemberFile& member,
                           bool& archive_like) {
        const uint64_t limit = limits_.member_bytes;
        const bool stated = archive_library().entry_size_is_set(entry) && archive_library().entry_size(entry) >= 0;
        const uint64_t stated_size = stated ? uint64_t(archive_library().entry_size(entry)) : 0;
        if (stated && stated_size > limit) {
            problem(path, too_large(stated_size));
            return MemberRead::refused;
        }
        std::vector<uint8_t> start;
        start.reserve(MEMBER_PREFIX_BYTES + READ_PIECE);
        bool ended = false;
        while (start.size() < MEMBER_PREFIX_BYTES) {
            la_ssize_t got = next_piece(a);
            if (got < 0) return failed_read(a, path, got);
            if (got == 0) {
                ended = true;
                break;
            }
            start.insert(start.end(), piece_.begin(), piece_.begin() + got);
        }
        if (start.size() > limit) {
            problem(path, too_large(stated_size));
            return MemberRead::refused;
        }
        // No format begins with so many zeros (they read as the end of an
        // empty tar, which holds nothing either).
        if (!ended && all_zero(start)) return no_module(path, "it begins with " + size_text(start.size()) + " of zeros");
        const bool module_like = format_of_bytes(start.data(), start.size()) != nullptr;
        // An old tar has no signature: libarchive knows it by its header.
        archive_like = signature_of_archive(start) ||
                       open_archive(Source{nullptr, start.data(), start.size(), base_name(path)}).kind != ArchiveKind::none;
        if (!ended && !module_like && !archive_like && stated && stated_size > FALLBACK_SIZE_LIMIT)
            return no_module(path, unknown_and_large(stated_size));
        // Only a member with a signature may grow to the limit; any other
        // could only be read by the fallback.
        const uint64_t most = module_like || archive_like ? limit : std::min(limit, FALLBACK_SIZE_LIMIT);
        if (!dos_begin_memory_file(member.writer) || !dos_append_memory_file(member.writer, start.data(), start.size()))
            return cannot_hold(path, member.writer.size);
        std::vector<uint8_t>().swap(start);
        while (!ended) {
            la_ssize_t got = next_piece(a);
            if (got < 0) return failed_read(a, path, got);
            if (got == 0) break;
            // The stated size may be missing or wrong: the bytes themselves
            // are counted against the limit.
            if (uint64_t(got) > most - member.writer.size) {
                if (most < limit) return no_module(path, unknown_and_large(0));
                problem(path, too_large(0));
                return MemberRead::refused;
            }
            if (!dos_append_memory_file(member.writer, piece_.data(), size_t(got)))
                return cannot_hold(path, member.writer.size);
        }
        member.file = dos_end_memory_file(member.writer);
        if (member.file == NO_FILE) return cannot_hold(path, 0);
        return MemberRead::whole;
    }

    static std::string unknown_and_large(uint64_t size) {
        return "without the signature of a format the program reads, and larger than " + size_text(FALLBACK_SIZE_LIMIT) +
               (size > 0 ? " (" + size_text(size) + ")" : std::string());
    }

    // The member's bytes copied out of its memory file, for libarchive to
    // open it as an archive; false (reported) when there is no memory for them.
    bool member_bytes(const std::string& path, FileHandle file, std::vector<uint8_t>& bytes) {
        const int64_t size = dos_file_length(file);
        try {
            bytes.resize(size_t(size > 0 ? size : 0));
        } catch (const std::bad_alloc&) {
            problem(path, "cannot hold it in memory (" + size_text(uint64_t(size)) + ")");
            return false;
        }
        if (dos_seek(file, 0, SEEK_FROM_START) != 0 || dos_read(file, bytes.data(), uint32_t(bytes.size())) !=
                                                              int32_t(bytes.size())) {
            problem(path, std::string("cannot read it back from memory: ") + dos_last_error_text());
            return false;
        }
        dos_seek(file, 0, SEEK_FROM_START);
        return true;
    }

    void hand_over(const std::string& path, MemberFile& member) {
        ++result_.members;
        if (visitor_.member) visitor_.member(path, member.file);
    }

    // A whole member: handed over, or walked when it is an archive itself.
    void take(const std::string& path, MemberFile& member, bool archive_like, int depth) {
        // Most members are modules: only one whose first bytes are an
        // archive's is copied out for libarchive to look at.
        if (!archive_like) {
            hand_over(path, member);
            return;
        }
        std::vector<uint8_t> bytes;
        if (!member_bytes(path, member.file, bytes)) return;
        Source inner{nullptr, bytes.data(), bytes.size(), base_name(path)};
        OpenArchive open = open_archive(inner);
        // A member that reads as an archive of nothing is the file it is:
        // bytes that begin with a block of zeros read as an empty tar, and a
        // MOD with no title and its first seventeen samples unnamed and empty
        // begins so.
        const bool holds_nothing = open.reader && open.first_status == ARCHIVE_EOF;
        if (open.kind == ArchiveKind::none || holds_nothing) {
            hand_over(path, member);
            return;
        }
        if (depth >= DEEPEST_OPENED) {
            problem(path, std::string("an archive (") + archive_kind_name(open.kind) +
                              ") inside an archive inside an archive: not opened");
            return;
        }
        walk(open, inner, path, depth + 1);
    }

    const ArchiveLimits& limits_;
    const ArchiveVisitor& visitor_;
    ArchiveWalk& result_;
    std::vector<uint8_t> piece_;
};

}  // namespace

const char* archive_kind_name(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::zip: return "zip";
        case ArchiveKind::seven_zip: return "7z";
        case ArchiveKind::tar: return "tar";
        case ArchiveKind::tar_gzip: return "tar.gz";
        case ArchiveKind::tar_bzip2: return "tar.bz2";
        case ArchiveKind::tar_xz: return "tar.xz";
        case ArchiveKind::lha: return "lha";
        case ArchiveKind::gzip_file: return "gz";
        default: return "";
    }
}

ArchiveKind archive_kind(const std::string& host_path) {
    return open_archive(Source{&host_path, nullptr, 0, base_name(host_path)}).kind;
}

ArchiveKind archive_kind_with_members(const std::string& host_path) {
    OpenArchive open = open_archive(Source{&host_path, nullptr, 0, base_name(host_path)});
    if (open.reader && open.first_status == ARCHIVE_EOF) return ArchiveKind::none;
    return open.kind;
}

ArchiveKind archive_kind_of_bytes(const uint8_t* bytes, size_t size) {
    return open_archive(Source{nullptr, bytes, size, ""}).kind;
}

ArchiveWalk walk_archive(const std::string& host_path, const ArchiveLimits& limits, const ArchiveVisitor& visitor) {
    ArchiveWalk result;
    Utf8Names names;
    Source source{&host_path, nullptr, 0, base_name(host_path)};
    OpenArchive open = open_archive(source);
    result.kind = open.kind;
    if (open.kind == ArchiveKind::none) return result;
    Walker walker(limits, visitor, result);
    result.complete = walker.walk(open, source, "", 0);
    return result;
}

std::string safe_member_path(std::string_view member_path) {
    std::string safe;
    size_t start = 0;
    while (start <= member_path.size()) {
        size_t end = member_path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = member_path.size();
        std::string_view component = member_path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == "." || component == "..") continue;
        if (!safe.empty()) safe += '/';
        for (char c : component) {
            unsigned char byte = static_cast<unsigned char>(c);
            safe += byte < 0x20 || byte == 0x7f ? '_' : c;
        }
    }
    return safe.empty() ? "_" : safe;
}
