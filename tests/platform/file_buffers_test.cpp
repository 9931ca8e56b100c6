// Files opened for reading are read ahead in pieces; whatever the mix of
// small and large reads and seeks, a reader gets the bytes and positions
// of the file itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/dos/memory_file.h"

namespace {

enum class Step { read, seek_start, seek_current, seek_end };

struct Operation {
    Step step;
    int64_t value;  // bytes to read, or the seek's offset
};

struct ReadAheadCase {
    const char* title;
    std::vector<Operation> operations;
};

constexpr size_t FILE_BYTES = 100000;

std::vector<uint8_t> file_bytes() {
    std::vector<uint8_t> bytes(FILE_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + (i >> 8));
    return bytes;
}

// The same operations on the file and on a plain model of it.
void check(FileHandle file, const ReadAheadCase& c) {
    const std::vector<uint8_t> bytes = file_bytes();
    int64_t position = 0;
    for (size_t i = 0; i < c.operations.size(); ++i) {
        SCOPED_TRACE(i);
        const Operation& op = c.operations[i];
        if (op.step == Step::read) {
            std::vector<uint8_t> got(size_t(op.value));
            int32_t n = dos_read(file, got.data(), uint32_t(op.value));
            int64_t expected = std::max<int64_t>(0, std::min<int64_t>(op.value, int64_t(FILE_BYTES) - position));
            ASSERT_EQ(n, expected);
            for (int32_t k = 0; k < n; ++k) ASSERT_EQ(got[size_t(k)], bytes[size_t(position + k)]) << k;
            position += n;
        } else {
            int64_t target = op.step == Step::seek_start     ? op.value
                             : op.step == Step::seek_current ? position + op.value
                                                             : int64_t(FILE_BYTES) + op.value;
            SeekOrigin origin = op.step == Step::seek_start     ? SEEK_FROM_START
                                : op.step == Step::seek_current ? SEEK_FROM_CURRENT
                                                                : SEEK_FROM_END;
            int64_t result = dos_seek(file, op.value, origin);
            if (target < 0) {
                EXPECT_EQ(result, -1);
            } else {
                EXPECT_EQ(result, target);
                position = target;
            }
        }
        EXPECT_EQ(dos_tell(file), position);
    }
}

class ReadAhead : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAhead, GivesTheFilesOwnBytesAndPositions) {
    headless_start();
    char name[] = "/tmp/wavepick-read-ahead-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string path = std::string(name) + "/data.bin";
    const std::vector<uint8_t> bytes = file_bytes();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    FileHandle file = dos_open_read(path.c_str());
    ASSERT_NE(file, NO_FILE);
    check(file, GetParam());
    EXPECT_EQ(dos_close(file), 0);
    FileHandle memory = dos_open_memory(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(memory, NO_FILE);
    check(memory, GetParam());
    EXPECT_EQ(dos_close(memory), 0);
    // A refilled memory file reads its latest bytes alone, whatever it held
    // before (longer or shorter), and takes no writes.
    RefilledMemoryFile refilled;
    for (const std::vector<uint8_t>& before : {std::vector<uint8_t>(bytes.size() + 5000, 0xEE),
                                                std::vector<uint8_t>(7, 0x11)}) {
        FileHandle earlier = dos_refill_memory_file(refilled, before.data(), uint32_t(before.size()));
        ASSERT_NE(earlier, NO_FILE);
        EXPECT_EQ(dos_write(earlier, "x", 1), -1);
        EXPECT_EQ(dos_close(earlier), 0);
        FileHandle again = dos_refill_memory_file(refilled, bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(again, NO_FILE);
        EXPECT_EQ(dos_file_length(again), int64_t(bytes.size()));
        check(again, GetParam());
        EXPECT_EQ(dos_close(again), 0);
    }
    std::filesystem::remove_all(name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAhead,
    ::testing::Values(
        ReadAheadCase{"small_reads_in_a_row", {{Step::read, 30}, {Step::read, 30}, {Step::read, 4}, {Step::read, 1}}},
        ReadAheadCase{"across_the_piece_end", {{Step::seek_start, 16380}, {Step::read, 10}, {Step::read, 16390}}},
        ReadAheadCase{"small_reads_across_the_first_piece",
                      {{Step::seek_start, 65530}, {Step::read, 4}, {Step::read, 4}, {Step::read, 4}}},
        ReadAheadCase{"small_then_large", {{Step::read, 6}, {Step::read, 65534}, {Step::read, 3}}},
        ReadAheadCase{"seek_back_inside_the_piece",
                      {{Step::read, 100}, {Step::seek_current, -60}, {Step::read, 20}, {Step::seek_start, 0},
                       {Step::read, 1}}},
        ReadAheadCase{"seek_beyond_the_piece", {{Step::read, 10}, {Step::seek_current, 50000}, {Step::read, 10}}},
        ReadAheadCase{"seek_from_the_end", {{Step::read, 10}, {Step::seek_end, -5}, {Step::read, 10}}},
        ReadAheadCase{"reads_past_the_end", {{Step::seek_start, 99990}, {Step::read, 4}, {Step::read, 100},
                                             {Step::read, 5}}},
        ReadAheadCase{"seek_before_the_start_fails", {{Step::read, 8}, {Step::seek_current, -100}, {Step::read, 8}}},
        ReadAheadCase{"seek_past_the_end", {{Step::seek_start, 200000}, {Step::read, 10}, {Step::seek_start, 5},
                                            {Step::read, 3}}}),
    [](const ::testing::TestParamInfo<ReadAheadCase>& info) { return std::string(info.param.title); });

}  // namespace

namespace {

class WholeFileWrites : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        char name[] = "/tmp/wavepick-whole-writes-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        path = root + "/out.bin";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::vector<uint8_t> read_back() const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string root, path;
};

// Small fields, then pieces of every size around the buffer's, come out
// as written, in order; the length counts what was written so far.
TEST_F(WholeFileWrites, MixedSizesComeOutInOrder) {
    std::vector<uint8_t> expected;
    FileHandle file = dos_create_whole(path.c_str());
    ASSERT_NE(file, NO_FILE);
    const uint32_t sizes[] = {4, 2, 2, 4, 30, 65534, 65534, 1, 131072, 131071, 131073, 3, 300000, 7};
    uint8_t next = 0;
    for (uint32_t size : sizes) {
        std::vector<uint8_t> piece(size);
        for (uint8_t& b : piece) b = next++;
        ASSERT_EQ(dos_write(file, piece.data(), size), int32_t(size));
        expected.insert(expected.end(), piece.begin(), piece.end());
        EXPECT_EQ(dos_file_length(file), int64_t(expected.size()));
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // not before it is whole
    ASSERT_EQ(dos_finish_whole(file), 0);
    EXPECT_TRUE(read_back() == expected);
}

// The finish tells how many bytes the file holds, through seeks back to a
// header written last and seeks past the end, as the file system counts
// them.

TEST_F(WholeFileWrites, TheFinishTellsTheBytesTheFileHolds) {
    struct Case {
        const char* title;
        std::vector<Operation> operations;  // reads are writes here
    };
    const Case cases[] = {
        {"plain", {{Step::read, 44}, {Step::read, 8192}}},
        {"header_written_last", {{Step::read, 44}, {Step::read, 300000}, {Step::seek_start, 0}, {Step::read, 44}}},
        {"hole_past_the_end", {{Step::read, 10}, {Step::seek_start, 5000}, {Step::read, 3}}},
        {"seek_from_the_end", {{Step::read, 100}, {Step::seek_end, -10}, {Step::read, 30}}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FileHandle file = dos_create_whole(path.c_str());
        ASSERT_NE(file, NO_FILE);
        for (const Operation& op : c.operations) {
            if (op.step == Step::read) {
                std::vector<uint8_t> piece(size_t(op.value), 0x5A);
                ASSERT_EQ(dos_write(file, piece.data(), uint32_t(op.value)), int32_t(op.value));
            } else {
                SeekOrigin origin = op.step == Step::seek_start ? SEEK_FROM_START
                                    : op.step == Step::seek_end ? SEEK_FROM_END
                                                                : SEEK_FROM_CURRENT;
                ASSERT_GE(dos_seek(file, op.value, origin), 0);
            }
        }
        uint64_t size = 12345;
        ASSERT_EQ(dos_finish_whole(file, &size), 0);
        EXPECT_EQ(size, std::filesystem::file_size(path));
    }
}

// In a folder this process made, a name it has not given is taken as free
// without a look; a file another process puts there meanwhile is still
// replaced as any existing file is, or kept when asked, never half-written.
TEST_F(WholeFileWrites, ANameInAFolderThisProcessMadeIsTakenAsFree) {
    const std::string folder = root + "/made";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    dos_note_new_folder(folder.c_str());
    for (ExistingFile existing : {ExistingFile::replace, ExistingFile::keep}) {
        SCOPED_TRACE(existing == ExistingFile::keep ? "keep" : "replace");
        const std::string name = folder + (existing == ExistingFile::keep ? "/kept" : "/replaced");
        FileHandle file = dos_create_whole(name.c_str(), existing);
        ASSERT_NE(file, NO_FILE);
        ASSERT_EQ(dos_write(file, "ours", 4), 4);
        {
            std::ofstream other(name, std::ios::binary);
            other << "theirs";
        }
        const int finished = dos_finish_whole(file);
        std::ifstream in(name, std::ios::binary);
        const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (existing == ExistingFile::keep) {
            EXPECT_EQ(finished, -1);
            EXPECT_EQ(dos_last_error_number(), EEXIST);
            EXPECT_EQ(held, "theirs");
        } else {
            EXPECT_EQ(finished, 0);
            EXPECT_EQ(held, "ours");
        }
    }
    // Nothing else is left in the folder.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 2u);
}

// Bytes that cannot be written fail the finish, however small the writes
// were, and the name never shows a part of the file.
TEST_F(WholeFileWrites, AWriteThatFailsLaterFailsTheFinish) {
    struct rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FileHandle file = dos_create_whole(path.c_str());
    int finished = 0;
    int error = 0;
    if (file != NO_FILE) {
        std::vector<uint8_t> piece(200, 7);
        for (int i = 0; i < 10; ++i) dos_write(file, piece.data(), uint32_t(piece.size()));
        finished = dos_finish_whole(file);
        error = dos_last_error_number();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_NE(file, NO_FILE);
    EXPECT_EQ(finished, -1);
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(std::filesystem::exists(path));
    for (const auto& entry : std::filesystem::directory_iterator(root)) ADD_FAILURE() << entry.path();
}

}  // namespace
