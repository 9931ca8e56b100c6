// The configuration as a new user meets it: copies of the built program in a
// folder of their own, answers coming through a pipe, "/?" to stop right after
// the configuration and the options.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// How a child runs: as whom, and with which changes to the environment
// ("NAME=value" sets, a bare "NAME" unsets).
struct ChildSetting {
    const passwd* as_user = nullptr;
    std::vector<std::string> environment;
};

// A started program with `input` on its standard input and standard output
// and error collected.
class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& words, const std::string& input,
                   const ChildSetting& setting = {}) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            dup2(from_child[1], 2);
            close(to_child[0]);
            close(to_child[1]);
            close(from_child[0]);
            close(from_child[1]);
            for (const std::string& change : setting.environment) {
                size_t equals = change.find('=');
                if (equals == std::string::npos) {
                    unsetenv(change.c_str());
                } else {
                    setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
                }
            }
            const passwd* user = setting.as_user;
            if (user && (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
                _exit(126);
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
        output_fd_ = from_child[0];
        signal(SIGPIPE, SIG_IGN);
        if (!input.empty() && write(to_child[1], input.data(), input.size()) < 0) {
            // The program may end before reading everything; its output tells.
        }
        close(to_child[1]);
    }
    ~RunningProgram() {
        if (child_ > 0 && status_ == NOT_ENDED) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (output_fd_ >= 0) close(output_fd_);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Collects output until it holds `text` (true) or the program ends or
    // the time is up (false).
    bool wait_for_output(const std::string& text, int timeout_ms = RUN_TIMEOUT_MS) {
        while (output_.find(text) == std::string::npos) {
            if (!read_some(timeout_ms)) return false;
        }
        return true;
    }
    bool still_running() {
        if (status_ != NOT_ENDED) return false;
        int status = 0;
        if (waitpid(child_, &status, WNOHANG) == 0) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : KILLED;
        return false;
    }
    void kill_now() {
        if (status_ != NOT_ENDED) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
        status_ = KILLED;
    }
    // Waits for the end: the exit status, or -1 when it did not exit normally.
    ProgramRun finish() {
        while (read_some(RUN_TIMEOUT_MS)) {
        }
        if (status_ == NOT_ENDED) {
            int status = 0;
            waitpid(child_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : KILLED;
        }
        return {status_, output_};
    }

private:
    static constexpr int NOT_ENDED = -2;
    static constexpr int KILLED = -1;

    bool read_some(int timeout_ms) {
        if (output_fd_ < 0) return false;
        pollfd waiting{output_fd_, POLLIN, 0};
        if (poll(&waiting, 1, timeout_ms) <= 0) {
            if (still_running()) kill_now();
            output_ += "\n[killed: no end within the time limit]";
            return false;
        }
        char buffer[4096];
        ssize_t got = read(output_fd_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t child_ = -1;
    int output_fd_ = -1;
    int status_ = NOT_ENDED;
    std::string output_;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& words, const std::string& input,
                       const ChildSetting& setting = {}) {
    return RunningProgram(program, words, input, setting).finish();
}

// No folder for the user's own settings: the program file is the only place.
const std::vector<std::string> NO_USER_FOLDER = {"XDG_CONFIG_HOME", "HOME"};

class ProgramCopy : public testing::Test {
protected:
    TempFolder folder;
    std::string program;
    std::vector<uint8_t> original;

    void SetUp() override {
        std::string built = WAVEPICK_PROGRAM;  // as built, without a stored configuration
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

    ProgramRun run = run_program(program, {"/?"}, "1240\nA\n", {user, NO_USER_FOLDER});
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

// An installed program: the user cannot write the program file (root runs
// it as nobody, since root may write anything), so the answers go to the
// user's own folder, are found there at the next start, and "/c" replaces
// them there.
TEST_F(ProgramCopy, ProgramFileTheUserCannotWriteKeepsTheSettingsInTheUsersFolder) {
    ChildSetting setting;
    TempFolder home;
    std::string config_home = home.file("config");
    if (geteuid() == 0) {
        setting.as_user = getpwnam("nobody");
        ASSERT_NE(setting.as_user, nullptr) << "no user to run as";
        std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
        ASSERT_EQ(chown(home.path().c_str(), setting.as_user->pw_uid, setting.as_user->pw_gid), 0);
    }
    std::string installed = folder.file("bin");
    std::filesystem::create_directory(installed);
    place_copy(installed);
    std::filesystem::permissions(installed, std::filesystem::perms(0555));
    setting.environment = {"XDG_CONFIG_HOME=" + config_home};
    std::string user_file = config_home + "/wavepick/config";

    ProgramRun first = run_program(program, {"/?"}, "2220\n5\n1\n/samples/\n", setting);
    EXPECT_EQ(first.status, 1) << first.output;
    EXPECT_NE(first.output.find("\nConfig Saved.. in " + user_file + "\n" + USAGE), std::string::npos)
        << first.output;
    EXPECT_EQ(read_bytes(program), original);
    std::vector<uint8_t> kept = read_bytes(user_file);
    ASSERT_EQ(kept.size(), CONFIG_BLOCK_SIZE);
    ConfigBlock block = config_block_from_bytes(kept.data());
    EXPECT_TRUE(config_block_valid(block));
    EXPECT_EQ(block.device, 2);
    EXPECT_EQ(block.irq, 5);
    EXPECT_STREQ(block.directory, "/samples/");

    ProgramRun second = run_program(program, {"/?"}, "", setting);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, USAGE);

    ProgramRun again = run_program(program, {"/c", "/?"}, "1240\nN\n\n", setting);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(count_of(again.output, TITLE), 1u) << again.output;
    EXPECT_NE(again.output.find("\nConfig Saved.. in " + user_file + "\n"), std::string::npos) << again.output;
    block = config_block_from_bytes(read_bytes(user_file).data());
    EXPECT_EQ(block.device, 1);
    EXPECT_EQ(block.port, 0x240);
    EXPECT_EQ(read_bytes(program), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed), std::filesystem::directory_iterator()), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_home + "/wavepick"),
                            std::filesystem::directory_iterator()),
              1);
}

// An installed program (here in a usr/bin of its own, as a package unpacked
// there) never writes itself, even when root runs it and could: the answers
// go to the user's file, and the next starts and "/c" use that file.
TEST_F(ProgramCopy, InstalledProgramKeepsTheAnswersInTheUsersFileWhoeverRunsIt) {
    std::string installed = folder.file("usr/bin");
    std::filesystem::create_directories(installed);
    place_copy(installed);
    TempFolder home;
    std::string user_file = home.file("config/wavepick/config");
    ChildSetting setting{nullptr, {"XDG_CONFIG_HOME=" + home.file("config")}};

    ProgramRun first = run_program(program, {"/?"}, "1\n\nA\n\n", setting);
    EXPECT_EQ(first.status, 1) << first.output;
    EXPECT_NE(first.output.find("\nConfig Saved.. in " + user_file + "\n" + USAGE), std::string::npos) << first.output;
    EXPECT_EQ(read_bytes(program), original);
    ConfigBlock block = config_block_from_bytes(read_bytes(user_file).data());
    EXPECT_TRUE(config_block_valid(block));
    EXPECT_EQ(block.device, 1);
    EXPECT_EQ(block.port, 0x240);

    ProgramRun second = run_program(program, {"/?"}, "", setting);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, USAGE);

    ProgramRun again = run_program(program, {"/c", "/?"}, "2\n\n5\n\n\n", setting);
    EXPECT_EQ(again.status, 1) << again.output;
    block = config_block_from_bytes(read_bytes(user_file).data());
    EXPECT_EQ(block.device, 2);
    EXPECT_EQ(block.port, 0x220);
    EXPECT_EQ(block.irq, 5);
    EXPECT_EQ(block.dma, 1);
    EXPECT_EQ(read_bytes(program), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed), std::filesystem::directory_iterator()), 1);

    // Without a folder for the user's settings the answers last for the run.
    ProgramRun homeless = run_program(program, {"/?"}, "0\n\n", {nullptr, NO_USER_FOLDER});
    EXPECT_EQ(homeless.status, 1);
    EXPECT_NE(homeless.output.find("\nCannot save the configuration: " + program +
                                   " is an installed program, and neither XDG_CONFIG_HOME nor HOME names a folder "
                                   "for your own settings. The answers hold for this run only.\n" + USAGE),
              std::string::npos)
        << homeless.output;
    EXPECT_EQ(read_bytes(program), original);
}

// The first start as a new user meets it, answer by answer: Enter takes the
// card's factory setting, typed values are taken, and a card that does not
// answer stops the start with the way back to the questions, which "/c"
// then asks again.
struct FirstStartCase {
    const char* name;
    std::string answers;
    std::vector<std::string> platform;  // the machine's cards
    uint8_t device;
    uint16_t port;
    uint8_t irq, dma;
    const char* startup_line;  // what the start says of the card
    bool card_answers;
};

class FirstStart : public ProgramCopy, public testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStart, StoresTheAnswersAndStartsTheCardOrSaysHowToChooseAgain) {
    const FirstStartCase& c = GetParam();
    // No module to pick: the start ends at the file selector's Esc.
    std::vector<std::string> words = c.platform;
    words.push_back("--headless");
    ProgramRun run = run_program(program, words, c.answers + "\x1b", {nullptr, NO_USER_FOLDER});
    EXPECT_NE(run.output.find("\nConfig Saved..\n"), std::string::npos) << run.output;
    ConfigBlock block = stored_block();
    EXPECT_EQ(block.device, c.device);
    EXPECT_EQ(block.port, c.port);
    if (c.device == 2) {
        EXPECT_EQ(block.irq, c.irq);
        EXPECT_EQ(block.dma, c.dma);
    }
    EXPECT_NE(run.output.find(c.startup_line), std::string::npos) << run.output;
    const std::string choose_again = "\nRun wavepick /c to choose the sound card again.\n";
    EXPECT_EQ(run.status, 1) << run.output;
    if (c.card_answers) {
        EXPECT_EQ(run.output.find(choose_again), std::string::npos) << run.output;
        return;
    }
    EXPECT_NE(run.output.find(choose_again), std::string::npos) << run.output;
    // Every later start fails the same way until "/c" chooses again.
    ProgramRun later = run_program(program, words, "", {nullptr, NO_USER_FOLDER});
    EXPECT_EQ(later.status, 1);
    EXPECT_NE(later.output.find(choose_again), std::string::npos) << later.output;
    ProgramRun chosen = run_program(program, {"/c", "/?"}, "0\n\n", {nullptr, NO_USER_FOLDER});
    EXPECT_EQ(chosen.status, 1);
    EXPECT_NE(chosen.output.find("\nConfig Saved..\n" + USAGE), std::string::npos) << chosen.output;
    EXPECT_EQ(stored_block().device, 0);
    EXPECT_EQ(size(), original.size() + CONFIG_BLOCK_SIZE);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FirstStart,
    testing::Values(
        FirstStartCase{"NoCardAsTheCiAnswers", "0\n\n", {}, 0, 0, 0, 0, "Sound disabled..\n", true},
        FirstStartCase{"EnterAfterTheKeyAndAtThePort", "1\n\nA\n", {}, 1, 0x240, 0, 0,
                       "Using the GUS at 240H with 1024K ram.", true},
        FirstStartCase{"TypedUltraSoundPort", "1\n260\nN\n", {"--gus=260"}, 1, 0x260, 0, 0,
                       "Using the GUS at 260H with 1024K ram.", true},
        FirstStartCase{"EntersAtTheSoundBlaster", "2\n\n\n\n\n", {}, 2, 0x220, 7, 1,
                       "Using SB at Base Address 220H, IRQ: 7, DMA: 1\n", true},
        FirstStartCase{"TypedSoundBlaster", "2240\n5\n3\n\n", {"--sb=240,5,3"}, 2, 0x240, 5, 3,
                       "Using SB at Base Address 240H, IRQ: 5, DMA: 3\n", true},
        FirstStartCase{"UltraSoundThatIsNotThere", "1250\nN\n", {}, 1, 0x250, 0, 0,
                       "Using the GUS at 250H\nError initializing the Gravis..\n", false},
        FirstStartCase{"SoundBlasterThatIsNotThere", "2\n\n\n\n\n", {"--no-sb"}, 2, 0x220, 7, 1,
                       "Error initializing the SB..\n", false}),
    [](const testing::TestParamInfo<FirstStartCase>& info) { return std::string(info.param.name); });

// "--version" answers before anything else: no questions, nothing stored.
TEST_F(ProgramCopy, VersionIsPrintedWithoutAsking) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"/c", "--version", "song.mod"}}) {
        ProgramRun run = run_program(program, words, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "wavepick 2.42\n");
    }
    EXPECT_EQ(read_bytes(program), original);
    // After "--" it is the program's word: a file name like any other.
    ProgramRun after = run_program(program, {"--", "--version", "/?"}, "0\n\n", {nullptr, NO_USER_FOLDER});
    EXPECT_EQ(after.status, 1);
    EXPECT_NE(after.output.find(USAGE), std::string::npos) << after.output;
}

// Holds the writers' lock on a file, as a configuration being written does.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool held_ = false;
};

const std::string LAST_QUESTION = "(CR for current)? ";

// Two first starts at once both find no block; the second to write finds
// the first one's block and replaces it instead of adding its own.
TEST_F(ProgramCopy, TwoFirstConfigurationsAtOnceLeaveOneBlock) {
    HeldLock lock(program);
    ASSERT_TRUE(lock.held());
    RunningProgram one(program, {"/?"}, "1240\nA\n\n");
    RunningProgram two(program, {"/?"}, "2220\n5\n1\n\n");
    ASSERT_TRUE(one.wait_for_output(LAST_QUESTION));
    ASSERT_TRUE(two.wait_for_output(LAST_QUESTION));
    // Both have their answers and wait for the lock to write them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(one.still_running());
    EXPECT_TRUE(two.still_running());
    lock.release();

    ProgramRun first = one.finish();
    ProgramRun second = two.finish();
    EXPECT_EQ(first.status, 1) << first.output;
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(first.output.find("\nConfig Saved..\n"), std::string::npos) << first.output;
    EXPECT_NE(second.output.find("\nConfig Saved..\n"), std::string::npos) << second.output;
    std::vector<uint8_t> file = read_bytes(program);
    ASSERT_EQ(file.size(), original.size() + CONFIG_BLOCK_SIZE);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), file.begin()));
    ConfigBlock block = block_at_end(file);
    EXPECT_TRUE(config_block_valid(block));
    EXPECT_TRUE(block.device == 1 || block.device == 2) << int(block.device);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});
}

// A configuration killed while it writes leaves the program as it was and
// nothing beside it; the next one completes it.
TEST_F(ProgramCopy, KilledConfigurationsLeaveNothingBehind) {
    // A larger program file makes the write take long enough to be cut.
    std::vector<uint8_t> large = original;
    large.resize(original.size() + (16u << 20), 0);
    write_bytes(program, large, 0755);
    for (int delay_ms : {0, 1, 3, 6, 10, 20, 40}) {
        HeldLock lock(program);
        ASSERT_TRUE(lock.held());
        RunningProgram run(program, {"/?"}, "0\n\n");
        ASSERT_TRUE(run.wait_for_output(LAST_QUESTION));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        run.kill_now();
        std::vector<uint8_t> now = read_bytes(program);
        EXPECT_TRUE(now == large || now.size() == large.size() + CONFIG_BLOCK_SIZE) << delay_ms;
        if (now.size() != large.size()) break;  // it finished before the kill
    }
    ProgramRun last = run_program(program, {"/?"}, "0\n\n");
    EXPECT_EQ(last.status, 1) << last.output;
    EXPECT_EQ(read_bytes(program).size(), large.size() + CONFIG_BLOCK_SIZE);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"wavepick"});
}

}  // namespace
