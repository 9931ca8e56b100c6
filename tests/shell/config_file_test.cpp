// read_config on program files in a temporary folder, and the replacement of
// the program file underneath it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config_test_files.h"
#include "export/save_settings.h"
#include "platform/headless.h"
#include "platform/host/program_file.h"
#include "shell/config_block.h"
#include "sound/sound_state.h"

namespace {

using namespace config_test;

constexpr size_t PROGRAM_SIZE = 1000;
const std::string TITLE = "----------- Wavepick 2.42 configuration -----------";

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<uint8_t> prefix(const std::vector<uint8_t>& file, size_t size) {
    return std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(std::min(size, file.size())));
}

// Runs read_config with `input` as the console's input; returns the exit
// status when it ended the program, -1 otherwise.
int run_read_config(const std::string& path, uint8_t reconfigure, const std::string& input) {
    headless_start();
    reset_sound_state();
    reset_save_settings();
    headless_set_line_input(input);
    try {
        read_config(path.c_str(), reconfigure);
    } catch (const ProgramExit& exit) {
        return exit.status;
    }
    return -1;
}

// With no folder for the user's own settings, the program file is the only
// place the answers can go (user_settings_test.cpp has the other cases).
class ReadConfig : public testing::Test {
protected:
    TempFolder folder;
    std::string program = folder.file("wavepick");
    ScopedVariable no_config_home{"XDG_CONFIG_HOME", nullptr};
    ScopedVariable no_home{"HOME", nullptr};
    void SetUp() override { write_bytes(program, program_bytes(PROGRAM_SIZE), 0755); }
};

TEST_F(ReadConfig, FirstStartAsksAppendsTheBlockAndApplies) {
    ASSERT_EQ(run_read_config(program, 0, "1240\nA\n"), -1);
    std::string output = headless_line_output();
    EXPECT_EQ(count_of(output, TITLE), 1u);
    EXPECT_NE(output.find("\nConfig Saved..\n"), std::string::npos) << output;

    std::vector<uint8_t> file = read_bytes(program);
    ASSERT_EQ(file.size(), PROGRAM_SIZE + CONFIG_BLOCK_SIZE);
    EXPECT_EQ(prefix(file, PROGRAM_SIZE), program_bytes(PROGRAM_SIZE));
    ConfigBlock block = block_at_end(file);
    EXPECT_TRUE(config_block_valid(block));
    EXPECT_EQ(block.device, 1);
    EXPECT_EQ(block.port, 0x240);
    EXPECT_EQ(block.load_all, 1);
    EXPECT_EQ(block.irq, 0);  // fields the answers leave alone are zero in a first configuration
    EXPECT_EQ(block.dma, 0);
    EXPECT_STREQ(block.directory, "");
    EXPECT_EQ(permission_bits(program), 0755u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});

    EXPECT_EQ(output_device, 1);
    EXPECT_EQ(gus_port, 0x240);
    EXPECT_EQ(gus_load_all, 1);
}

TEST_F(ReadConfig, ConfiguredFileAsksNothing) {
    ASSERT_EQ(run_read_config(program, 0, "2220\n5\n1\n/samples/\n"), -1);
    std::vector<uint8_t> configured = read_bytes(program);

    ASSERT_EQ(run_read_config(program, 0, ""), -1);
    EXPECT_EQ(headless_line_output(), "");
    EXPECT_EQ(read_bytes(program), configured);
    EXPECT_EQ(output_device, 2);
    EXPECT_EQ(sb_port, 0x220);
    EXPECT_EQ(sb_irq, 5);
    EXPECT_EQ(sb_dma, 1);
    EXPECT_STREQ(output_dir, "/samples/");
}

TEST_F(ReadConfig, ReconfiguringReplacesTheBlockInPlace) {
    ASSERT_EQ(run_read_config(program, 0, "1240\nA\n"), -1);
    ASSERT_EQ(run_read_config(program, 1, "0/out\n"), -1);
    EXPECT_EQ(count_of(headless_line_output(), TITLE), 1u);
    std::vector<uint8_t> file = read_bytes(program);
    ASSERT_EQ(file.size(), PROGRAM_SIZE + CONFIG_BLOCK_SIZE);
    EXPECT_EQ(prefix(file, PROGRAM_SIZE), program_bytes(PROGRAM_SIZE));
    ConfigBlock block = block_at_end(file);
    EXPECT_EQ(block.device, 0);
    EXPECT_EQ(block.port, 0x240);  // kept: no card question for device 0
    EXPECT_EQ(block.load_all, 1);
    EXPECT_STREQ(block.directory, "/out");
    EXPECT_EQ(output_device, 0);
    EXPECT_STREQ(output_dir, "/out");
}

TEST_F(ReadConfig, ReconfiguringAFileWithoutBlockAppendsInsteadOfOverwritingTheProgram) {
    // As after a first start whose answers could not be saved.
    ASSERT_EQ(run_read_config(program, 1, "0\n"), -1);
    std::vector<uint8_t> file = read_bytes(program);
    ASSERT_EQ(file.size(), PROGRAM_SIZE + CONFIG_BLOCK_SIZE);
    EXPECT_EQ(prefix(file, PROGRAM_SIZE), program_bytes(PROGRAM_SIZE));
    EXPECT_TRUE(config_block_valid(block_at_end(file)));
}

TEST_F(ReadConfig, FileShorterThanABlockGetsOneAppended) {
    write_bytes(program, program_bytes(10));
    ASSERT_EQ(run_read_config(program, 0, "0\n"), -1);
    std::vector<uint8_t> file = read_bytes(program);
    ASSERT_EQ(file.size(), 10 + CONFIG_BLOCK_SIZE);
    EXPECT_EQ(prefix(file, 10), program_bytes(10));
}

TEST_F(ReadConfig, StoredDeviceAboveTwoEndsTheProgramWithoutAsking) {
    ConfigBlock damaged;
    std::memcpy(damaged.marker, "Config:", 8);
    damaged.device = 3;
    std::vector<uint8_t> file = program_bytes(PROGRAM_SIZE);
    std::vector<uint8_t> block = block_bytes(damaged);
    file.insert(file.end(), block.begin(), block.end());
    write_bytes(program, file);

    EXPECT_EQ(run_read_config(program, 0, "1240\nA\n"), 1);
    EXPECT_EQ(headless_line_output(), "Error in configuration block.\n");
    EXPECT_EQ(read_bytes(program), file);
}

TEST_F(ReadConfig, InputEndingMidwayStoresNothingAndEnds) {
    EXPECT_EQ(run_read_config(program, 0, "1240\n"), 1);
    EXPECT_NE(headless_line_output().find("\nThe input ended before the configuration was complete.\n"),
              std::string::npos);
    EXPECT_EQ(read_bytes(program), program_bytes(PROGRAM_SIZE));
}

TEST_F(ReadConfig, ReadOnlyProgramFileIsLeftAloneAndTheAnswersHoldForTheRun) {
    chmod(program.c_str(), 0555);
    ASSERT_EQ(run_read_config(program, 0, "1240\nN\n"), -1);
    EXPECT_NE(headless_line_output().find("\nCannot save the configuration in " + program +
                                          ": the file is read-only. The answers hold for this run only.\n"),
              std::string::npos)
        << headless_line_output();
    EXPECT_EQ(headless_line_output().find("Config Saved"), std::string::npos);
    EXPECT_EQ(read_bytes(program), program_bytes(PROGRAM_SIZE));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});
    EXPECT_EQ(output_device, 1);
    EXPECT_EQ(gus_port, 0x240);
    EXPECT_EQ(gus_load_all, 0);
}

TEST_F(ReadConfig, MissingProgramFileIsReportedAndTheAnswersHoldForTheRun) {
    std::string missing = folder.file("gone");
    ASSERT_EQ(run_read_config(missing, 0, "2220\n7\n1\n\n"), -1);
    std::string output = headless_line_output();
    EXPECT_EQ(output.rfind("Cannot read the configuration from " + missing + ": No such file or directory.\n", 0),
              0u)
        << output;
    EXPECT_NE(output.find(TITLE), std::string::npos);
    EXPECT_NE(output.find("\nCannot save the configuration in " + missing), std::string::npos);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});
    EXPECT_EQ(output_device, 2);
    EXPECT_EQ(sb_irq, 7);
}

// The replacement underneath read_config.
struct WriteTailCase {
    const char* name;
    bool replace_last;
    mode_t mode;
};

class ProgramFileWriteTail : public testing::TestWithParam<WriteTailCase> {};

TEST_P(ProgramFileWriteTail, GivesTheFileItsNewEndKeepingItsPermissions) {
    const WriteTailCase& c = GetParam();
    TempFolder folder;
    std::string path = folder.file("program");
    std::vector<uint8_t> old_bytes = program_bytes(500);
    write_bytes(path, old_bytes, c.mode);
    std::vector<uint8_t> tail(CONFIG_BLOCK_SIZE, 0xA5);

    std::string error;
    ASSERT_TRUE(program_file_write_tail(path.c_str(), tail.data(), CONFIG_BLOCK_SIZE, c.replace_last, error)) << error;
    std::vector<uint8_t> expected(old_bytes.begin(), old_bytes.end() - (c.replace_last ? CONFIG_BLOCK_SIZE : 0));
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(read_bytes(path), expected);
    EXPECT_EQ(permission_bits(path), c.mode);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"program"});

    uint8_t back[CONFIG_BLOCK_SIZE] = {};
    EXPECT_EQ(program_file_read_tail(path.c_str(), back, CONFIG_BLOCK_SIZE, error),
              static_cast<int32_t>(CONFIG_BLOCK_SIZE));
    EXPECT_EQ(std::vector<uint8_t>(back, back + CONFIG_BLOCK_SIZE), tail);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramFileWriteTail,
                         testing::Values(WriteTailCase{"Append", false, 0755}, WriteTailCase{"Replace", true, 0750},
                                         WriteTailCase{"OwnerOnly", true, 0700}),
                         [](const testing::TestParamInfo<WriteTailCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProgramFile, KeepsTheOwnerAndGroup) {
    TempFolder folder;
    std::string path = folder.file("program");
    write_bytes(path, program_bytes(400), 0754);
    // Root gives the file to someone else, as an installed program is; an
    // ordinary user gives it another group of theirs when there is one.
    uid_t owner = geteuid();
    gid_t group = getegid();
    if (geteuid() == 0) {
        owner = 65534;
        group = 65534;
    } else {
        std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
        int count = getgroups(static_cast<int>(groups.size()), groups.data());
        for (int i = 0; i < count; ++i)
            if (groups[static_cast<size_t>(i)] != group) group = groups[static_cast<size_t>(i)];
    }
    ASSERT_EQ(chown(path.c_str(), owner, group), 0) << std::strerror(errno);

    std::vector<uint8_t> tail(CONFIG_BLOCK_SIZE, 3);
    std::string error;
    ASSERT_TRUE(program_file_write_tail(path.c_str(), tail.data(), CONFIG_BLOCK_SIZE, false, error)) << error;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(status.st_mode & 07777, 0754u);
    EXPECT_EQ(read_bytes(path).size(), 400 + CONFIG_BLOCK_SIZE);
}

TEST(ProgramFile, WritingRemovesTheNewFilesOfKilledWriters) {
    TempFolder folder;
    std::string path = folder.file("program");
    write_bytes(path, program_bytes(400));
    // What a writer killed between naming its new file and the rename leaves;
    // names that only look alike are someone else's and stay.
    const std::vector<std::string> leftovers = {".program.new-Ab12Cd", ".program.new-XXXXXX"};
    const std::vector<std::string> others = {".program.new-notes.txt", ".program.new-abc", ".other.new-Ab12Cd",
                                             "program.new-Ab12Cd"};
    for (const std::string& name : leftovers) write_bytes(folder.file(name), program_bytes(50));
    for (const std::string& name : others) write_bytes(folder.file(name), program_bytes(50));
    std::filesystem::create_directory(folder.file(".program.new-folder"));

    std::vector<uint8_t> tail(CONFIG_BLOCK_SIZE, 4);
    std::string error;
    ASSERT_TRUE(program_file_write_tail(path.c_str(), tail.data(), CONFIG_BLOCK_SIZE, false, error)) << error;
    std::vector<std::string> expected = others;
    expected.push_back("program");
    expected.push_back(".program.new-folder");
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST(ProgramFile, RunningCopyKeepsReadingTheOldFile) {
    TempFolder folder;
    std::string path = folder.file("program");
    write_bytes(path, program_bytes(300));
    int running = open(path.c_str(), O_RDONLY);
    ASSERT_GE(running, 0);
    std::vector<uint8_t> tail(CONFIG_BLOCK_SIZE, 1);
    std::string error;
    ASSERT_TRUE(program_file_write_tail(path.c_str(), tail.data(), CONFIG_BLOCK_SIZE, true, error)) << error;

    std::vector<uint8_t> seen(300);
    EXPECT_EQ(pread(running, seen.data(), seen.size(), 0), 300);
    close(running);
    EXPECT_EQ(seen, program_bytes(300));
    EXPECT_NE(read_bytes(path), program_bytes(300));
}

TEST(ProgramFile, FailuresLeaveTheFileAsItWas) {
    TempFolder folder;
    std::string short_file = folder.file("short");
    write_bytes(short_file, program_bytes(100));
    std::vector<uint8_t> tail(CONFIG_BLOCK_SIZE, 2);
    std::string error;
    EXPECT_FALSE(program_file_write_tail(short_file.c_str(), tail.data(), CONFIG_BLOCK_SIZE, true, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_bytes(short_file), program_bytes(100));

    error.clear();
    std::string nowhere = folder.file("no-folder/program");
    EXPECT_FALSE(program_file_write_tail(nowhere.c_str(), tail.data(), CONFIG_BLOCK_SIZE, false, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"short"});
}

TEST(ProgramFile, TailOfAShortFileIsAllOfIt) {
    TempFolder folder;
    std::string path = folder.file("tiny");
    write_bytes(path, program_bytes(5));
    uint8_t tail[CONFIG_BLOCK_SIZE] = {};
    std::string error;
    EXPECT_EQ(program_file_read_tail(path.c_str(), tail, CONFIG_BLOCK_SIZE, error), 5);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 5), program_bytes(5));
    EXPECT_EQ(program_file_read_tail(folder.file("none").c_str(), tail, CONFIG_BLOCK_SIZE, error), -1);
    EXPECT_EQ(error, "No such file or directory");
}

// Which program files are installed ones, which never take a block: the
// system's program folders, also below another root (an unpacked package),
// found after the links in the path are followed.
TEST(ProgramFile, InstalledProgramsAreThoseInTheSystemsProgramFolders) {
    for (const char* path : {"/usr/bin/wavepick", "/usr/local/bin/wavepick", "/bin/wavepick", "/sbin/wavepick",
                             "/usr/games/wavepick", "/tmp/unpacked/usr/bin/wavepick",
                             "/tmp/stage/usr/local/bin/wavepick"})
        EXPECT_TRUE(program_file_is_installed(path)) << path;
    for (const char* path : {"/tmp/wavepick", "/home/someone/bin/wavepick", "/usr/binaries/wavepick",
                             "/tmp/usr/bin/more/wavepick", "/usr/bin", "wavepick", "build/wavepick"})
        EXPECT_FALSE(program_file_is_installed(path)) << path;

    TempFolder folder;
    std::filesystem::create_directories(folder.file("usr/bin"));
    write_bytes(folder.file("usr/bin/wavepick"), program_bytes(100));
    write_bytes(folder.file("wavepick"), program_bytes(100));
    std::filesystem::create_symlink(folder.file("usr/bin/wavepick"), folder.file("link-to-installed"));
    std::filesystem::create_symlink(folder.file("wavepick"), folder.file("usr/bin/link-to-own-copy"));
    EXPECT_TRUE(program_file_is_installed(folder.file("link-to-installed").c_str()));
    EXPECT_FALSE(program_file_is_installed(folder.file("usr/bin/link-to-own-copy").c_str()));
}

TEST(ProgramFile, OwnPathIsTheRunningExecutable) {
    std::string path = program_file_own_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "shell_tests");
}

}  // namespace
