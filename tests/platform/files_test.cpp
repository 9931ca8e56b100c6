#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "platform/dos/files.h"
#include "platform/headless.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        char name[] = "/tmp/wavepick-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        path = root + "/data.bin";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::string root, path;
};

TEST_F(Files, CreateWriteSeekReadAppend) {
    FileHandle f = dos_create(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "hello world", 11), 11);
    EXPECT_EQ(dos_tell(f), 11);
    EXPECT_EQ(dos_close(f), 0);

    f = dos_open_append(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "!", 1), 1);
    EXPECT_EQ(dos_close(f), 0);

    f = dos_open_read(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_file_length(f), 12);
    char buffer[16] = {};
    EXPECT_EQ(dos_seek(f, 6, SEEK_FROM_START), 6);
    EXPECT_EQ(dos_read(f, buffer, 16), 6);  // short read at the end
    EXPECT_STREQ(buffer, "world!");
    EXPECT_EQ(dos_seek(f, -6, SEEK_FROM_END), 6);
    EXPECT_EQ(dos_seek(f, -1, SEEK_FROM_CURRENT), 5);
    EXPECT_EQ(dos_read(f, buffer, 1), 1);
    EXPECT_EQ(buffer[0], ' ');
    EXPECT_EQ(dos_read(f, buffer, 0), 0);
    EXPECT_EQ(dos_seek(f, -100, SEEK_FROM_START), -1);
    EXPECT_EQ(dos_close(f), 0);

    f = dos_create(path.c_str());  // truncates
    EXPECT_EQ(dos_file_length(f), 0);
    dos_close(f);
}

TEST_F(Files, FailuresSayWhy) {
    EXPECT_EQ(dos_open_read((root + "/missing").c_str()), NO_FILE);
    EXPECT_STREQ(dos_last_error_text(), "No such file or directory");
    EXPECT_EQ(dos_open_read(root.c_str()), NO_FILE);  // a directory is not a file
    EXPECT_STREQ(dos_last_error_text(), "Is a directory");
    EXPECT_EQ(dos_create((root + "/no/dir/file").c_str()), NO_FILE);
    FileHandle f = dos_open_read("/dev/null");
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "x", 1), -1);
    dos_close(f);
}

TEST_F(Files, HandlesNotOpenedHereAreRefused) {
    char byte;
    for (FileHandle h : {NO_FILE, 0, 1, 2, 999}) {
        EXPECT_EQ(dos_read(h, &byte, 1), -1) << h;
        EXPECT_EQ(dos_write(h, "x", 1), -1) << h;
        EXPECT_EQ(dos_close(h), -1) << h;
    }
    FileHandle f = dos_create(path.c_str());
    EXPECT_EQ(dos_close(f), 0);
    EXPECT_EQ(dos_close(f), -1);  // closed twice
}

TEST_F(Files, NamedPipeWithNobodyAtTheOtherEndDoesNotHang) {
    std::string pipe_path = root + "/pipe";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0644), 0);
    FileHandle f = dos_open_read(pipe_path.c_str());
    ASSERT_NE(f, NO_FILE);
    char byte;
    EXPECT_EQ(dos_read(f, &byte, 1), 0);
    dos_close(f);
    EXPECT_EQ(dos_create(pipe_path.c_str()), NO_FILE);
}

TEST_F(Files, RemoveDeletesTheFile) {
    dos_close(dos_create(path.c_str()));
    EXPECT_EQ(dos_remove(path.c_str()), 0);
    EXPECT_EQ(dos_open_read(path.c_str()), NO_FILE);
    EXPECT_NE(dos_remove(path.c_str()), 0);
}

}  // namespace

namespace {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Files, NoOpenForWritingFollowsALink) {
    std::filesystem::path target = root + "/target";
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, root + "/link");
    EXPECT_EQ(dos_create((root + "/link").c_str()), NO_FILE);
    EXPECT_EQ(dos_open_append((root + "/link").c_str()), NO_FILE);
    std::filesystem::create_symlink(root + "/missing", root + "/dangling");
    EXPECT_EQ(dos_create((root + "/dangling").c_str()), NO_FILE);
    EXPECT_EQ(contents(target), "kept");
    EXPECT_FALSE(std::filesystem::exists(root + "/missing"));
}

// Whether files can be made without a name in `folder` (O_TMPFILE).
bool file_system_has_unnamed_files(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST_F(Files, AWholeFileAppearsUnderItsNameOnlyWhenFinished) {
    std::ofstream(path) << "old";
    FileHandle f = dos_create_whole(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "new bytes", 9), 9);
    EXPECT_EQ(contents(path), "old");  // meanwhile the name keeps what it had
    // The file being written has no name where the file system allows it,
    // else a temporary one.
    const std::vector<std::string> meanwhile = names_in(root);
    if (file_system_has_unnamed_files(root)) {
        EXPECT_EQ(meanwhile, std::vector<std::string>{"data.bin"});
    } else {
        ASSERT_EQ(meanwhile.size(), 2u);
        EXPECT_TRUE(dos_is_temporary_name(meanwhile[0].c_str()) || dos_is_temporary_name(meanwhile[1].c_str()));
    }
    EXPECT_EQ(dos_finish_whole(f), 0);
    EXPECT_EQ(contents(path), "new bytes");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"data.bin"});

    // Discarded, or closed before it is finished, it leaves nothing.
    for (bool discard : {true, false}) {
        f = dos_create_whole(path.c_str());
        ASSERT_NE(f, NO_FILE);
        EXPECT_EQ(dos_write(f, "half", 4), 4);
        if (discard) {
            EXPECT_TRUE(dos_discard_whole(f));
        } else {
            EXPECT_EQ(dos_close(f), 0);
        }
        EXPECT_EQ(contents(path), "new bytes");
        EXPECT_EQ(names_in(root), std::vector<std::string>{"data.bin"});
    }
}

TEST_F(Files, AWholeFileThatKeepsExistingNamesNeverReplacesOne) {
    std::ofstream(path) << "old";
    EXPECT_EQ(dos_create_whole(path.c_str(), ExistingFile::keep), NO_FILE);
    EXPECT_EQ(dos_last_error_number(), EEXIST);

    // A file that appears while the bytes are written stays as it came.
    const std::string other = root + "/other.bin";
    FileHandle f = dos_create_whole(other.c_str(), ExistingFile::keep);
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "mine", 4), 4);
    std::ofstream(other) << "theirs";
    EXPECT_NE(dos_finish_whole(f), 0);
    EXPECT_STREQ(dos_last_error_text(), "File exists");
    EXPECT_EQ(contents(other), "theirs");
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"data.bin", "other.bin"}));
}

TEST_F(Files, AWholeFileReplacesWhatTakesItsFreeNameMeanwhile) {
    FileHandle f = dos_create_whole(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "mine", 4), 4);
    std::ofstream(path) << "theirs";
    EXPECT_EQ(dos_finish_whole(f), 0);
    EXPECT_EQ(contents(path), "mine");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"data.bin"});

    // A folder that takes the name stays as it is; the bytes are gone.
    const std::string other = root + "/other.bin";
    f = dos_create_whole(other.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "mine", 4), 4);
    ASSERT_TRUE(std::filesystem::create_directory(other));
    std::ofstream(other + "/inside") << "kept";
    EXPECT_NE(dos_finish_whole(f), 0);
    EXPECT_EQ(contents(other + "/inside"), "kept");
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"data.bin", "other.bin"}));
}

// Leftovers: temporary files of processes that ended before they finished.
TEST_F(Files, AFolderNotedAsNewIsNotSearchedForLeftoversAndOthersStillAre) {
    const std::string fresh = root + "/fresh";
    ASSERT_TRUE(std::filesystem::create_directory(fresh));
    const std::string leftover = std::string(TEMPORARY_FILE_PREFIX) + "Ab12Cd" + TEMPORARY_FILE_SUFFIX;
    std::ofstream(root + "/" + leftover) << "old";
    std::ofstream(fresh + "/" + leftover) << "old";
    dos_note_new_folder((fresh + "/").c_str());
    for (const std::string& name : {fresh + "/a.bin", root + "/b.bin"}) {
        FileHandle f = dos_create_whole(name.c_str());
        ASSERT_NE(f, NO_FILE);
        EXPECT_EQ(dos_write(f, "x", 1), 1);
        EXPECT_EQ(dos_finish_whole(f), 0);
    }
    EXPECT_EQ(names_in(fresh), (std::vector<std::string>{leftover, "a.bin"}));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"b.bin", "fresh"}));
}

TEST_F(Files, PositionsAndLengthsPastFourGibibytes) {
    const int64_t far = int64_t(5) << 30;
    {
        std::ofstream(path) << "x";
    }
    ASSERT_EQ(truncate(path.c_str(), off_t(far + 1)), 0);  // a hole on the disk
    FileHandle f = dos_open_read(path.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_file_length(f), far + 1);
    EXPECT_EQ(dos_seek(f, far, SEEK_FROM_START), far);
    EXPECT_EQ(dos_tell(f), far);
    char byte = 'y';
    EXPECT_EQ(dos_read(f, &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(dos_seek(f, -1, SEEK_FROM_END), far);
    dos_close(f);
}

// A held folder: each name below the base is opened without following a
// link, and the folder's whole files are made through the folder opened,
// wherever its name points afterwards.
TEST_F(Files, AHeldFolderIsReachedByNoLinkAndKeepsItsFiles) {
    std::filesystem::create_directories(root + "/elsewhere");
    std::filesystem::create_directories(root + "/out");
    std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/out/linked");
    std::string problem;
    EXPECT_FALSE(dos_hold_folder(root + "/out", "linked/song_mod", problem));
    EXPECT_EQ(problem, root + "/out/linked is a symbolic link");
    EXPECT_TRUE(std::filesystem::is_empty(root + "/elsewhere"));

    // Made when missing; then its name is swapped for a link.
    ASSERT_TRUE(dos_hold_folder(root + "/out", "sub/song_mod", problem)) << problem;
    const std::string folder = root + "/out/sub/song_mod";
    std::filesystem::rename(folder, root + "/out/aside");
    std::filesystem::create_directory_symlink(root + "/elsewhere", folder);
    FileHandle f = dos_create_whole((folder + "/SONG00").c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "bytes", 5), 5);
    EXPECT_EQ(dos_finish_whole(f), 0);
    dos_release_folder(folder);
    EXPECT_TRUE(std::filesystem::is_empty(root + "/elsewhere"));
    EXPECT_EQ(contents(root + "/out/aside/SONG00"), "bytes");
}

// A memory folder keeps what saving makes in memory, under its names.
TEST_F(Files, AMemoryFolderKeepsWholeFilesInMemory) {
    const std::string folder = root + "/in-memory";
    dos_hold_memory_folder(folder.c_str());
    const std::string name = folder + "/SONG00";
    FileHandle f = dos_create_whole(name.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "twelve bytes", 12), 12);
    EXPECT_EQ(dos_memory_file_length(name.c_str()), -1);  // not before it is finished
    uint64_t size = 0;
    EXPECT_EQ(dos_finish_whole(f, &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(dos_memory_file_length(name.c_str()), 12);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Keeping existing names refuses it; replacing takes the new bytes.
    EXPECT_EQ(dos_create_whole(name.c_str(), ExistingFile::keep), NO_FILE);
    EXPECT_EQ(dos_last_error_number(), EEXIST);
    f = dos_create_whole(name.c_str());
    ASSERT_NE(f, NO_FILE);
    EXPECT_EQ(dos_write(f, "four", 4), 4);
    EXPECT_EQ(dos_finish_whole(f), 0);
    EXPECT_EQ(dos_memory_file_length(name.c_str()), 4);
    dos_clear_memory_folder(folder.c_str());
    EXPECT_EQ(dos_memory_file_length(name.c_str()), -1);
}

}  // namespace
