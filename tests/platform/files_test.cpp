#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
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
