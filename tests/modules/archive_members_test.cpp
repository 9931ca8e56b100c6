#include "modules/archive_members.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/module_writers.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, Bytes>>;

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// CRC-16 as LHA keeps it (polynomial 0x8005, reflected, starting at 0).
uint16_t lha_crc16(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// An LHA archive of stored (-lh0-) members with level-0 headers: a header
// size byte and a checksum byte, then the method, both sizes, the MS-DOS
// time and date, the attribute, the level, the name and the data's CRC;
// a zero byte ends the archive. bsdtar cannot write LHA.
Bytes lha_archive(const Members& members) {
    Bytes archive;
    for (const auto& [name, data] : members) {
        Bytes header = text_bytes("-lh0-");
        header.resize(header.size() + 12);
        put_le32(header, 5, uint32_t(data.size()));   // stored size
        put_le32(header, 9, uint32_t(data.size()));   // original size
        put_le32(header, 13, uint32_t(0x5A210000));   // 1 January 2025, midnight
        header.push_back(0x20);                        // attribute: archive
        header.push_back(0);                           // header level
        header.push_back(uint8_t(name.size()));
        header.insert(header.end(), name.begin(), name.end());
        uint16_t crc = lha_crc16(data);
        header.push_back(uint8_t(crc));
        header.push_back(uint8_t(crc >> 8));
        uint8_t sum = 0;
        for (uint8_t b : header) sum = uint8_t(sum + b);
        archive.push_back(uint8_t(header.size()));
        archive.push_back(sum);
        archive.insert(archive.end(), header.begin(), header.end());
        archive.insert(archive.end(), data.begin(), data.end());
    }
    archive.push_back(0);
    return archive;
}

// Where a member's bytes lie in an archive that stores them as they are.
size_t find_bytes(const Bytes& haystack, const Bytes& needle) {
    auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos : size_t(at - haystack.begin());
}

struct Walked {
    ArchiveWalk walk;
    Members members;
    std::vector<ArchiveProblem> problems;

    std::string problem_text() const {
        std::string text;
        for (const ArchiveProblem& p : problems) text += "[" + p.member + ": " + p.reason + "] ";
        return text;
    }
};

Walked walk(const std::string& path, ArchiveLimits limits = {}) {
    Walked walked;
    ArchiveVisitor visitor;
    visitor.member = [&](const std::string& member, FileHandle& file) {
        Bytes bytes(size_t(dos_file_length(file)));
        EXPECT_EQ(dos_read(file, bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
        walked.members.push_back({member, bytes});
    };
    visitor.problem = [&](const ArchiveProblem& problem) { walked.problems.push_back(problem); };
    walked.walk = walk_archive(path, limits, visitor);
    return walked;
}

std::vector<std::string> paths_of(const Members& members) {
    std::vector<std::string> paths;
    for (const auto& member : members) paths.push_back(member.first);
    return paths;
}

class ArchiveMembers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "wavepick-archive-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Files in a staging folder of their own, for bsdtar to pack.
    std::string stage(const std::string& name, const Members& files) {
        std::string folder = dir + "/" + name;
        fs::create_directories(folder);
        for (const auto& [path, bytes] : files) write_file(folder + "/" + path, bytes);
        return folder;
    }

    // Runs a shell command in the test folder; the test fails when it does.
    void run(const std::string& command) {
        std::string line = "cd '" + dir + "' && " + command;
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    // An archive of the staged folder's `names`, made by bsdtar with its
    // options for the kind ("-c" and a format, or "-cz" and the like).
    std::string pack(const std::string& archive, const std::string& options, const std::string& folder,
                     const std::string& names) {
        run("bsdtar " + options + " -f '" + archive + "' -C '" + folder + "' " + names);
        return dir + "/" + archive;
    }

    std::string dir;
};

// The files of most tests: a module of the writers, noise, an empty file
// and some text, in a folder and at the top.
Members sample_files() {
    return {
        {"song.mod", write_mod(small_module_spec())},
        {"empty.smp", {}},
        {"words.txt", text_bytes("a few words\n")},
        {"sub/noise.s3m", noise(3000, 1)},
    };
}
const char* SAMPLE_NAMES = "song.mod empty.smp words.txt sub";

struct KindCase {
    const char* file;
    const char* options;  // bsdtar's; "" for the ones made in the test
    ArchiveKind kind;
};

const KindCase BSDTAR_KINDS[] = {
    {"pack.zip", "-c --format zip", ArchiveKind::zip},
    {"pack.7z", "-c --format 7zip", ArchiveKind::seven_zip},
    {"pack.tar", "-c --format ustar", ArchiveKind::tar},
    {"pack.tar.gz", "-cz", ArchiveKind::tar_gzip},
    {"pack.tar.bz2", "-cj", ArchiveKind::tar_bzip2},
    {"pack.tar.xz", "-cJ", ArchiveKind::tar_xz},
};

TEST_F(ArchiveMembers, EveryKindGivesItsRegularFilesInOrder) {
    const Members files = sample_files();
    std::string folder = stage("files", files);
    std::vector<std::pair<std::string, ArchiveKind>> archives;
    for (const KindCase& c : BSDTAR_KINDS) archives.push_back({pack(c.file, c.options, folder, SAMPLE_NAMES), c.kind});
    write_file(dir + "/pack.lzh", lha_archive(files));
    archives.push_back({dir + "/pack.lzh", ArchiveKind::lha});

    for (const auto& [path, kind] : archives) {
        SCOPED_TRACE(path);
        EXPECT_EQ(archive_kind(path), kind);
        Walked walked = walk(path);
        EXPECT_EQ(walked.walk.kind, kind);
        EXPECT_TRUE(walked.walk.complete);
        EXPECT_TRUE(walked.problems.empty()) << walked.problem_text();
        // The folder "sub" itself is passed over. 7z lists its empty files
        // after the others.
        Members expected = files;
        if (kind == ArchiveKind::seven_zip)
            std::stable_partition(expected.begin(), expected.end(), [](const auto& m) { return !m.second.empty(); });
        EXPECT_EQ(walked.members, expected);
        EXPECT_EQ(walked.walk.members, files.size());
        EXPECT_EQ(walked.walk.problems, 0u);
    }
}

TEST_F(ArchiveMembers, BareGzipFileIsOneMemberNamedAfterIt) {
    const Bytes module = write_s3m(small_module_spec());
    write_file(dir + "/tune.s3m", module);
    run("gzip -n tune.s3m && cp tune.s3m.gz TUNE2.S3M.GZ && cp tune.s3m.gz packed-tune");
    struct Case {
        const char* file;
        const char* member;
    };
    const Case cases[] = {{"tune.s3m.gz", "tune.s3m"}, {"TUNE2.S3M.GZ", "TUNE2.S3M"}, {"packed-tune", "packed-tune"}};
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.file;
        EXPECT_EQ(archive_kind(path), ArchiveKind::gzip_file) << c.file;
        Walked walked = walk(path);
        EXPECT_EQ(walked.walk.kind, ArchiveKind::gzip_file);
        EXPECT_TRUE(walked.walk.complete);
        EXPECT_TRUE(walked.problems.empty()) << walked.problem_text();
        EXPECT_EQ(walked.members, (Members{{c.member, module}})) << c.file;
    }
}

TEST_F(ArchiveMembers, OtherFilesAreNoArchives) {
    struct Case {
        const char* file;
        Bytes bytes;
    };
    Bytes gzip_magic_only = {0x1f, 0x8b};
    const Case cases[] = {
        {"song.mod", write_mod(small_module_spec())},
        {"song.s3m", write_s3m(small_module_spec())},
        {"song.okt", write_okt(small_module_spec())},
        {"noise.bin", noise(70000, 3)},
        {"empty.zip", {}},
        {"plain.gz", text_bytes("not compressed at all\n")},
        {"short.gz", gzip_magic_only},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.file;
        write_file(path, c.bytes);
        EXPECT_EQ(archive_kind(path), ArchiveKind::none) << c.file;
        EXPECT_EQ(archive_kind_of_bytes(c.bytes.data(), c.bytes.size()), ArchiveKind::none) << c.file;
        Walked walked = walk(path);
        EXPECT_EQ(walked.walk.kind, ArchiveKind::none) << c.file;
        EXPECT_TRUE(walked.members.empty() && walked.problems.empty()) << c.file;
    }
    EXPECT_EQ(archive_kind(dir + "/missing.zip"), ArchiveKind::none);
    EXPECT_EQ(archive_kind(dir), ArchiveKind::none);  // a folder
    Bytes tar = read_file(pack("pack.tar", "-c", stage("one", {{"a", {1, 2, 3}}}), "a"));
    EXPECT_EQ(archive_kind_of_bytes(tar.data(), tar.size()), ArchiveKind::tar);
}

// A member whose stored bytes were changed fails its check; the members
// before and after it still come.
TEST_F(ArchiveMembers, DamagedMemberIsReportedAndTheWalkGoesOn) {
    const Members files = {
        {"first.mod", noise(2000, 4)},
        {"broken.mod", noise(5000, 5)},
        {"last.mod", noise(3000, 6)},
    };
    std::string folder = stage("files", files);
    std::vector<std::string> archives = {
        pack("stored.zip", "-c --format zip --options zip:compression=store", folder, "first.mod broken.mod last.mod"),
        pack("stored.7z", "-c --format 7zip --options 7zip:compression=store", folder,
             "first.mod broken.mod last.mod"),
    };
    write_file(dir + "/stored.lzh", lha_archive(files));
    archives.push_back(dir + "/stored.lzh");
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        Bytes archive = read_file(path);
        size_t at = find_bytes(archive, files[1].second);
        ASSERT_NE(at, std::string::npos);
        archive[at + 2500] ^= 0x40;
        write_file(path, archive);

        Walked walked = walk(path);
        EXPECT_EQ(paths_of(walked.members), (std::vector<std::string>{"first.mod", "last.mod"})) << walked.problem_text();
        for (const auto& [name, bytes] : walked.members)
            EXPECT_EQ(bytes, name == "first.mod" ? files[0].second : files[2].second) << name;
        ASSERT_EQ(walked.problems.size(), 1u) << walked.problem_text();
        EXPECT_EQ(walked.problems[0].member, "broken.mod");
        EXPECT_NE(walked.problems[0].reason.find("CRC"), std::string::npos) << walked.problems[0].reason;
        EXPECT_TRUE(walked.walk.complete);
    }
}

// An archive cut in half: what comes before the cut is handed over whole
// and unchanged, the cut is reported, and no member is handed over short.
TEST_F(ArchiveMembers, ArchiveCutInHalfIsReported) {
    const Members files = {
        {"one.mod", noise(20000, 7)},
        {"two.mod", noise(20000, 8)},
        {"three.mod", noise(20000, 9)},
    };
    std::string folder = stage("files", files);
    std::vector<std::string> archives;
    for (const KindCase& c : BSDTAR_KINDS)
        archives.push_back(pack(c.file, c.options, folder, "one.mod two.mod three.mod"));
    write_file(dir + "/pack.lzh", lha_archive(files));
    archives.push_back(dir + "/pack.lzh");
    write_file(dir + "/one.mod", files[0].second);
    run("gzip -n one.mod");
    archives.push_back(dir + "/one.mod.gz");

    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        Bytes whole = read_file(path);
        ArchiveKind kind = archive_kind(path);
        Bytes half(whole.begin(), whole.begin() + long(whole.size() / 2));
        write_file(path, half);

        Walked walked = walk(path);
        // A compressed tar cut so short that no header comes through is
        // known only as gzip data.
        if (kind == ArchiveKind::tar_gzip && walked.walk.kind == ArchiveKind::gzip_file) kind = ArchiveKind::gzip_file;
        EXPECT_EQ(walked.walk.kind, kind);
        EXPECT_FALSE(walked.walk.complete);
        EXPECT_FALSE(walked.problems.empty());
        EXPECT_EQ(walked.walk.problems, walked.problems.size());
        std::map<std::string, Bytes> originals(files.begin(), files.end());
        for (const auto& [name, bytes] : walked.members) {
            ASSERT_EQ(originals.count(name), 1u) << name;
            EXPECT_EQ(bytes, originals[name]) << name;
        }
        EXPECT_LT(walked.members.size(), files.size());
        for (const ArchiveProblem& problem : walked.problems) EXPECT_FALSE(problem.reason.empty());
    }
}

// A member that is an archive is walked as a folder of its name; one more
// level down, an archive is reported and not opened. A damaged archive
// among the members ends only its own walk.
TEST_F(ArchiveMembers, NestedArchivesOneLevelDeep) {
    std::string deepest = stage("deepest", {{"bottom.mod", noise(100, 10)}});
    pack("deep.zip", "-c --format zip", deepest, "bottom.mod");
    const Bytes inner_mod = noise(700, 11);
    std::string inner = stage("inner", {{"inner.mod", inner_mod}});
    fs::copy_file(dir + "/deep.zip", inner + "/deep.zip");
    pack("inner.tar.xz", "-cJ", inner, "inner.mod deep.zip");

    const Bytes first = noise(500, 12), last = noise(600, 13), packed = noise(900, 14);
    std::string outer = stage("outer", {{"first.mod", first}, {"last.mod", last}, {"alone.mod", packed}});
    fs::copy_file(dir + "/inner.tar.xz", outer + "/inner.tar.xz");
    run("gzip -n outer/alone.mod");
    Bytes cut = read_file(dir + "/deep.zip");
    cut.resize(cut.size() / 2);
    write_file(outer + "/cut.zip", cut);
    const std::string names = "first.mod inner.tar.xz alone.mod.gz cut.zip last.mod";

    std::vector<std::string> archives = {pack("outer.zip", "-c --format zip", outer, names),
                                         pack("outer.7z", "-c --format 7zip", outer, names)};
    Members lha_members;
    for (const char* name : {"first.mod", "inner.tar.xz", "alone.mod.gz", "cut.zip", "last.mod"})
        lha_members.push_back({name, read_file(outer + "/" + name)});
    write_file(dir + "/outer.lzh", lha_archive(lha_members));
    archives.push_back(dir + "/outer.lzh");

    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        Walked walked = walk(path);
        EXPECT_TRUE(walked.walk.complete);
        const Members expected = {
            {"first.mod", first},
            {"inner.tar.xz/inner.mod", inner_mod},
            {"alone.mod.gz/alone.mod", packed},
            {"last.mod", last},
        };
        EXPECT_EQ(walked.members, expected) << walked.problem_text();
        ASSERT_EQ(walked.problems.size(), 2u) << walked.problem_text();
        EXPECT_EQ(walked.problems[0].member, "inner.tar.xz/deep.zip");
        EXPECT_NE(walked.problems[0].reason.find("not opened"), std::string::npos) << walked.problems[0].reason;
        EXPECT_EQ(walked.problems[1].member.rfind("cut.zip", 0), 0u) << walked.problems[1].member;
    }
}

// A member larger than the limit is refused before its bytes are held,
// whether its size is stated in advance or only known from its bytes.
TEST_F(ArchiveMembers, MemberOverTheLimitIsRefused) {
    const Members files = {
        {"small.mod", noise(999, 15)},
        {"limit.mod", noise(1000, 16)},
        {"large.mod", noise(1001, 17)},
        {"after.mod", noise(10, 18)},
    };
    std::string folder = stage("files", files);
    const std::string names = "small.mod limit.mod large.mod after.mod";
    std::vector<std::string> archives = {pack("pack.zip", "-c --format zip", folder, names),
                                         pack("pack.tar.gz", "-cz", folder, names)};
    write_file(dir + "/pack.lzh", lha_archive(files));
    archives.push_back(dir + "/pack.lzh");
    ArchiveLimits limits;
    limits.member_bytes = 1000;
    for (const std::string& path : archives) {
        SCOPED_TRACE(path);
        Walked walked = walk(path, limits);
        EXPECT_EQ(paths_of(walked.members), (std::vector<std::string>{"small.mod", "limit.mod", "after.mod"}));
        ASSERT_EQ(walked.problems.size(), 1u) << walked.problem_text();
        EXPECT_EQ(walked.problems[0].member, "large.mod");
        EXPECT_NE(walked.problems[0].reason.find("limit of 1000 bytes"), std::string::npos) << walked.problems[0].reason;
        EXPECT_TRUE(walked.walk.complete);
    }

    // A bare gzip file states no size: its bytes are counted as they come.
    write_file(dir + "/large.mod", noise(5000, 19));
    run("gzip -n large.mod");
    Walked walked = walk(dir + "/large.mod.gz", limits);
    EXPECT_TRUE(walked.members.empty());
    ASSERT_EQ(walked.problems.size(), 1u);
    EXPECT_EQ(walked.problems[0].member, "large.mod");
    EXPECT_NE(walked.problems[0].reason.find("limit"), std::string::npos);
    limits.member_bytes = 5000;
    EXPECT_EQ(walk(dir + "/large.mod.gz", limits).members.size(), 1u);

    // A nested archive over the limit is not opened either.
    std::string outer = stage("outer", {});
    fs::copy_file(dir + "/pack.zip", outer + "/pack.zip");
    limits.member_bytes = 1000;
    Walked nested = walk(pack("outer.tar", "-c", outer, "pack.zip"), limits);
    EXPECT_TRUE(nested.members.empty());
    ASSERT_EQ(nested.problems.size(), 1u);
    EXPECT_EQ(nested.problems[0].member, "pack.zip");
}

// Member paths come as the archive stores them, bytes and all; made safe,
// they stay below the output folder.
TEST_F(ArchiveMembers, MemberPathsAreKeptAsStored) {
    const Members stored = {
        {"../../escape.mod", {1}},
        {"/etc/absolute.mod", {2}},
        {"dir\\dos.mod", {3}},
        {"last.mod", {4}},
    };
    write_file(dir + "/names.lzh", lha_archive(stored));
    Walked walked = walk(dir + "/names.lzh");
    EXPECT_TRUE(walked.problems.empty()) << walked.problem_text();
    ASSERT_EQ(walked.members.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(walked.members[i].second, stored[i].second);
        // LHA keeps '\' as DOS wrote it, or turns it to '/': either is the same folder.
        std::string path = walked.members[i].first;
        std::replace(path.begin(), path.end(), '\\', '/');
        std::string expected = stored[i].first;
        std::replace(expected.begin(), expected.end(), '\\', '/');
        EXPECT_EQ(path, expected);
    }

    // bsdtar itself strips "../" and "/" unless told with -P. A name in
    // Latin-1 (not UTF-8) comes as its bytes.
    std::string folder = stage("files", {{"a.mod", {5}}, {"b.mod", {6}}, {"caf\xe9.mod", {7}}});
    Walked tar = walk(pack("names.tar", "-cP --format ustar -s ',^a,../../a,' -s ',^b,/tmp/b,'", folder,
                           "a.mod b.mod \"$(printf 'caf\\351.mod')\""));
    EXPECT_TRUE(tar.problems.empty()) << tar.problem_text();
    EXPECT_EQ(tar.members, (Members{{"../../a.mod", {5}}, {"/tmp/b.mod", {6}}, {"caf\xe9.mod", {7}}}));
    const char* safe_paths[] = {"a.mod", "tmp/b.mod", "caf\xe9.mod"};
    for (size_t i = 0; i < tar.members.size() && i < 3; ++i)
        EXPECT_EQ(safe_member_path(tar.members[i].first), safe_paths[i]);
}

// Names stored as UTF-8 (zip) or UTF-16 (7z) come as UTF-8 with their
// letters beyond ASCII, whatever locale the program runs in.
TEST_F(ArchiveMembers, NamesBeyondAsciiComeAsUtf8) {
    const std::string name = "\xC3\x9C" "ber \xE2\x99\xAA.mod";  // "Über ♪.mod"
    std::string folder = stage("files", {{name, {8}}});
    const std::pair<const char*, const char*> kinds[] = {{"names.zip", "-c --format zip"},
                                                          {"names.7z", "-c --format 7zip"}};
    for (const auto& [archive, options] : kinds) {
        SCOPED_TRACE(archive);
        Walked walked = walk(pack(archive, options, folder, "'" + name + "'"));
        EXPECT_TRUE(walked.problems.empty()) << walked.problem_text();
        EXPECT_EQ(walked.members, (Members{{name, {8}}}));
    }
}

TEST(SafeMemberPath, NothingClimbsOutOrStartsAtTheRoot) {
    struct Case {
        const char* path;
        const char* safe;
    };
    const Case cases[] = {
        {"song.mod", "song.mod"},
        {"mods/song.mod", "mods/song.mod"},
        {"../song.mod", "song.mod"},
        {"../../../../etc/passwd", "etc/passwd"},
        {"a/../../b", "a/b"},
        {"/abs/song.mod", "abs/song.mod"},
        {"//abs//song.mod", "abs/song.mod"},
        {"./a/./b/", "a/b"},
        {"dos\\path\\..\\song.mod", "dos/path/song.mod"},
        {"C:\\mods\\song.mod", "C:/mods/song.mod"},
        {"...", "..."},
        {"..song", "..song"},
        {"a\nb/\x1b[2J", "a_b/_[2J"},
        {"del\x7f", "del_"},
        {"caf\xc3\xa9/\xe9t\xe9", "caf\xc3\xa9/\xe9t\xe9"},
        {"", "_"},
        {"/", "_"},
        {"..", "_"},
        {"../..", "_"},
        {"./", "_"},
    };
    for (const Case& c : cases) {
        std::string safe = safe_member_path(c.path);
        EXPECT_EQ(safe, c.safe) << c.path;
        // Whatever it was: relative, no empty, "." or ".." component.
        EXPECT_NE(safe.front(), '/');
        EXPECT_EQ(safe.find("//"), std::string::npos);
        for (const fs::path& part : fs::path(safe)) EXPECT_TRUE(part != "." && part != ".." && !part.empty()) << safe;
    }
}

}  // namespace
