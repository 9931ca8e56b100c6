// Saves cut short by signals, SIGKILL among them, at many points of the
// copy: a file under a sample's name is always whole, and the next save
// into the folder clears what the interrupted ones left behind. Both the
// ripper and the program's mass save, each the real binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "fixtures/configured_program.h"
#include "fixtures/module_writers.h"
#include "platform/dos/files.h"
#include "rip/rip_process.h"
#include "shell/config_block.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t SAMPLE_BYTES = 6 * 1024 * 1024;
constexpr int SAMPLES = 4;
constexpr int KILLS = 16;
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};

// Four long samples of unsigned data, each its own pattern, with stored
// names, so raw output is the data as it stands.
std::map<std::string, Bytes> expected_files() {
    std::map<std::string, Bytes> files;
    for (int s = 0; s < SAMPLES; ++s) {
        Bytes data(SAMPLE_BYTES);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * (2 * s + 1) + i / 4093);
        files["BIG" + std::to_string(s) + ".SMP"] = data;
    }
    return files;
}

Bytes long_module(const std::map<std::string, Bytes>& files) {
    ModuleSpec layout;
    for (const auto& [name, data] : files) {
        SampleSpec sample;
        sample.name = name;
        sample.file_name = name;
        sample.data = data;
        layout.samples.push_back(sample);
    }
    return write_669(layout);
}

struct Child {
    pid_t pid = -1;
    int keys = -1;  // the write end of its standard input
};

// Starts `program` in `folder` with `input` waiting on its standard input,
// which stays open; its output goes nowhere.
Child start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::string& input) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (::chdir(folder.c_str()) != 0 || null < 0) ::_exit(127);
        ::dup2(pipe_ends[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(pipe_ends[1]);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[0]);
    if (!input.empty() && ::write(pipe_ends[1], input.data(), input.size()) != ssize_t(input.size())) {
        ADD_FAILURE() << "the keys did not go in";
    }
    return {pid, pipe_ends[1]};
}

bool has_temporary_file(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (dos_is_temporary_name(entry.path().filename().c_str())) return true;
    }
    return false;
}

// Every file under a sample's name must be that sample, whole; the
// temporary files of the interrupted save are all there may be besides.
// Returns the number of whole files.
int whole_files(const std::string& folder, const std::map<std::string, Bytes>& expected) {
    int whole = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename();
        if (dos_is_temporary_name(name.c_str())) continue;
        auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << "an unexpected file " << name;
            continue;
        }
        Bytes bytes = ScratchFolder::read_path(entry.path().string());
        if (bytes != it->second) {
            ADD_FAILURE() << name << " holds " << bytes.size() << " bytes, not the whole sample";
        } else {
            ++whole;
        }
    }
    return whole;
}

// Whether a save into `folder` is under way in `pid`: its temporary file
// is there, or the process writes a file of the folder that has no name
// yet (which /proc shows as "FOLDER/#INODE (deleted)").
bool save_under_way(pid_t pid, const std::string& folder) {
    if (has_temporary_file(folder)) return true;
    std::error_code error;
    const std::string inside = fs::canonical(folder, error).string() + "/";
    if (error) return false;
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.compare(0, inside.size(), inside) == 0) return true;
    }
    return false;
}

// Waits for a save to begin (save_under_way), lets it run for
// `delay`, then sends `signal`; a program that takes no notice is killed.
// True when the program did not end by itself with status 0.
bool interrupt(Child child, const std::string& out, std::chrono::microseconds delay, int signal) {
    auto give_up = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (!save_under_way(child.pid, out) && Clock::now() < give_up) {
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            ::close(child.keys);
            return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(delay);
    ::kill(child.pid, signal);
    auto hard_stop = Clock::now() + std::chrono::seconds(5);
    while (::waitpid(child.pid, &status, WNOHANG) != child.pid) {
        if (Clock::now() > hard_stop) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(child.keys);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(InterruptedSave, RipperLeavesOnlyWholeFilesUnderSampleNames) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto expected = expected_files();
    scratch.write("in/BIG.669", long_module(expected));
    fs::create_directories(scratch.at("out"));
    const std::vector<std::string> args = {"-q", "-f", "raw", "-o", "out", "in/BIG.669"};

    int interrupted = 0;
    for (int i = 0; i < KILLS; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        Child child = start(WAVEPICK_RIP_BINARY, args, scratch.path(), "");
        ASSERT_GT(child.pid, 0);
        if (interrupt(child, scratch.at("out"), std::chrono::microseconds(i * 900), SIGNALS[i % 4])) ++interrupted;
        whole_files(scratch.at("out"), expected);
    }
    EXPECT_GT(interrupted, 0);

    // A run that keeps existing files takes them as whole, rightly.
    std::vector<std::string> keeping = args;
    keeping.insert(keeping.begin(), "--no-clobber");
    EXPECT_EQ(run_rip(keeping, scratch.path()).status, 0);
    EXPECT_EQ(whole_files(scratch.at("out"), expected), SAMPLES);
    // A run that saves clears the leftovers.
    EXPECT_EQ(run_rip(args, scratch.path()).status, 0);
    EXPECT_EQ(whole_files(scratch.at("out"), expected), SAMPLES);
    EXPECT_FALSE(has_temporary_file(scratch.at("out")));
}

TEST(InterruptedSave, MassSaveLeavesOnlyWholeFilesUnderSampleNames) {
    const std::string built = WAVEPICK_PROGRAM;
    ASSERT_TRUE(fs::exists(built)) << built << " is not built";
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto expected = expected_files();
    scratch.write("mods/big.669", long_module(expected));
    fs::create_directories(scratch.at("out"));

    // A configured copy of the program: no sound card, samples saved into out/.
    ASSERT_TRUE(write_configured_program(built, scratch.at("wavepick"), scratch.at("out") + "/"));

    // The selector lists ".", "..", then the module; Alt-T tags every
    // sample and Alt-M saves them all, in raw form (the default).
    const std::string keys = "\x1b[B\x1b[B\r\x1bt\x1bm";
    int interrupted = 0;
    for (int i = 0; i < KILLS; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        Child child = start(scratch.at("wavepick"), {"--headless", "--no-audio"}, scratch.at("mods"), keys);
        ASSERT_GT(child.pid, 0);
        if (interrupt(child, scratch.at("out"), std::chrono::microseconds(i * 900), SIGNALS[i % 4])) ++interrupted;
        whole_files(scratch.at("out"), expected);
    }
    EXPECT_GT(interrupted, 0);

    // One more mass save, to its end: every file whole, no leftover.
    Child child = start(scratch.at("wavepick"), {"--headless", "--no-audio"}, scratch.at("mods"), keys);
    auto give_up = Clock::now() + std::chrono::seconds(30);
    while (whole_files(scratch.at("out"), expected) < SAMPLES && Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.keys);
    EXPECT_EQ(whole_files(scratch.at("out"), expected), SAMPLES);
    EXPECT_FALSE(has_temporary_file(scratch.at("out")));
}

}  // namespace
