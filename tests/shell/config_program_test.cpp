// The configuration as a new user meets it: copies of the built program in a
// folder of their own, answers coming through a pipe, "/?" to stop right after
// the configuration and the options.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config_test_files.h"
#include "shell/config_block.h"

namespace {

using namespace config_test;

const std::string TITLE = "----------- Wavepick 2.42 configuration -----------";
const std::string USAGE =
    "\nWavepick By Kiv [QR]\n"
    "\tSyntax: Wavepick [/options] <FileName>\n"
    "\tOptions:\n"
    "\t  l - Load samples to the Gus only when they are needed\n"
    "\t  c - Configure various configurable things.\n";
constexpr int RUN_TIMEOUT_MS = 30000;

struct ProgramRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string output;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Runs `program` with `words`, `input` on standard input and standard output
// and error collected. With `as_user` the child drops to that user first.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& words, const std::string& input,
                const passwd* as_user = nullptr) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        dup2(from_child[1], 2);
        close(to_child[0]);
        close(to_child[1]);
        close(from_child[0]);
        close(from_child[1]);
        if (as_user && (setgid(as_user->pw_gid) != 0 || setuid(as_user->pw_uid) != 0)) _exit(126);
        std::vector<std::string> all = {program, "--no-audio"};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& word : all) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(to_child[1], input.data(), input.size()) < 0) {
        // The program may end before reading everything; its output tells.
    }
    close(to_child[1]);

    ProgramRun run;
    char buffer[4096];
    for (;;) {
        pollfd waiting{from_child[0], POLLIN, 0};
        if (poll(&waiting, 1, RUN_TIMEOUT_MS) <= 0) {
            kill(child, SIGKILL);
            run.output += "\n[killed: no end within the time limit]";
            break;
        }
        ssize_t got = read(from_child[0], buffer, sizeof buffer);
        if (got <= 0) break;
        run.output.append(buffer, static_cast<size_t>(got));
    }
    close(from_child[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

class ProgramCopy : public testing::Test {
protected:
    TempFolder folder;
    std::string program;
    std::vector<uint8_t> original;

    void SetUp() override {
        std::string built = std::string(WAVEPICK_BINARY_DIR) + "/wavepick";
        ASSERT_TRUE(std::filesystem::exists(built)) << built << " is not built";
        original = read_bytes(built);
        place_copy(folder.path());
    }
    void place_copy(const std::string& where) {
        program = std::filesystem::weakly_canonical(where + "/wavepick").string();
        write_bytes(program, original, 0755);
    }
    size_t size() const { return read_bytes(program).size(); }
    ConfigBlock stored_block() const { return block_at_end(read_bytes(program)); }
};

TEST_F(ProgramCopy, FirstStartAsksAndStoresTheBlock) {
    ProgramRun run = run_program(program, {"/?"}, "1240\nA\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(count_of(run.output, TITLE), 1u) << run.output;
    EXPECT_NE(run.output.find("?: 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(A)ll at once?A"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nConfig Saved..\n" + USAGE), std::string::npos) << run.output;
    ASSERT_EQ(size(), original.size() + CONFIG_BLOCK_SIZE);
    ConfigBlock block = stored_block();
    EXPECT_TRUE(config_block_valid(block));
    EXPECT_EQ(block.device, 1);
    EXPECT_EQ(block.port, 0x240);
    EXPECT_EQ(block.load_all, 1);
    EXPECT_EQ(permission_bits(program), 0755u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});

    ProgramRun second = run_program(program, {"/?"}, "");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, USAGE);
    EXPECT_EQ(size(), original.size() + CONFIG_BLOCK_SIZE);
}

TEST_F(ProgramCopy, ConfigureOptionAsksAgainAndKeepsTheSize) {
    ASSERT_EQ(run_program(program, {"/?"}, "1240\nA\n").status, 1);
    ProgramRun run = run_program(program, {"/c", "/?"}, "2220\n7\n1\n/tmp/\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(count_of(run.output, TITLE), 1u) << run.output;
    EXPECT_EQ(size(), original.size() + CONFIG_BLOCK_SIZE);
    ConfigBlock block = stored_block();
    EXPECT_EQ(block.device, 2);
    EXPECT_EQ(block.port, 0x220);
    EXPECT_EQ(block.irq, 7);
    EXPECT_EQ(block.dma, 1);
    EXPECT_STREQ(block.directory, "/tmp/");
    std::vector<uint8_t> file = read_bytes(program);
    file.resize(file.size() - CONFIG_BLOCK_SIZE);
    EXPECT_EQ(file, original);
}

TEST_F(ProgramCopy, ConfigureOptionOnAFreshCopyAsksTwiceAndGrowsOnce) {
    ProgramRun run = run_program(program, {"/c", "/?"}, "1240\nA\n0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(count_of(run.output, TITLE), 2u) << run.output;
    EXPECT_EQ(count_of(run.output, "\nConfig Saved..\n"), 2u) << run.output;
    EXPECT_EQ(size(), original.size() + CONFIG_BLOCK_SIZE);
    ConfigBlock block = stored_block();
    EXPECT_EQ(block.device, 0);
    EXPECT_EQ(block.port, 0x240);
}

TEST_F(ProgramCopy, ReadOnlyFolderKeepsTheProgramAndGoesOn) {
    // Root may write anywhere, so the program then runs as an ordinary user.
    const passwd* user = nullptr;
    if (geteuid() == 0) {
        user = getpwnam("nobody");
        ASSERT_NE(user, nullptr) << "no user to run as";
        std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    }
    std::string locked = folder.file("locked");
    std::filesystem::create_directory(locked);
    place_copy(locked);
    std::filesystem::permissions(locked, std::filesystem::perms(0555));

    ProgramRun run = run_program(program, {"/?"}, "1240\nA\n", user);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("\nCannot save the configuration in " + program +
                              ": Permission denied. The answers hold for this run only.\n" + USAGE),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_bytes(program), original);
    EXPECT_EQ(std::filesystem::directory_iterator(locked)->path().filename(), "wavepick");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), std::filesystem::directory_iterator()), 1);
}

TEST_F(ProgramCopy, StoredDeviceThreeStopsTheStart) {
    ConfigBlock damaged;
    std::memcpy(damaged.marker, "Config:", 8);
    damaged.device = 3;
    std::vector<uint8_t> file = original;
    std::vector<uint8_t> block = block_bytes(damaged);
    file.insert(file.end(), block.begin(), block.end());
    write_bytes(program, file, 0755);

    ProgramRun run = run_program(program, {"/?"}, "1240\nA\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Error in configuration block.\n");
    EXPECT_EQ(read_bytes(program), file);
}

TEST_F(ProgramCopy, InputThatEndsBeforeTheAnswersStopsWithoutStoring) {
    ProgramRun run = run_program(program, {"/?"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("\nThe input ended before the configuration was complete.\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find(USAGE), std::string::npos);
    EXPECT_EQ(read_bytes(program), original);
}

}  // namespace
