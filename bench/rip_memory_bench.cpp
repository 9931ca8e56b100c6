// The ripper's peak memory against the size of the collection: the same
// runs over 10,000 and over 100,000 small modules (folders of 1,000, every
// format in turn), each run's peak resident set (the largest of the ripper
// and its workers) and the ratio of the two. A run that holds only what
// its names need keeps the ratio under 1.10; the program prints the table
// and exits with 1 when a run that should does not. Run:
// build/bench/rip_memory_bench (it writes about 300 MB in /tmp).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures/module_writers.h"

#ifndef WAVEPICK_RIP_BINARY
#error "the build names the ripper's binary"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int SMALL_COLLECTION = 10000;
constexpr int LARGE_COLLECTION = 100000;
constexpr int MODULES_A_FOLDER = 1000;
constexpr double MOST_GROWTH = 1.10;

ModuleSpec tiny_module(int seed) {
    ModuleSpec layout;
    for (int s = 0; s < 2; ++s) {
        SampleSpec sample;
        // Appended, not added: GCC 12 warns falsely of an overlap in the other form.
        sample.name = std::string("s").append(std::to_string(s));
        sample.file_name = std::string("S").append(std::to_string(s)).append(".SMP");
        for (int i = 0; i < 64; ++i) sample.data.push_back(uint8_t(i * (s + 1) + seed));
        layout.samples.push_back(sample);
    }
    return layout;
}

// `count` modules in folders of MODULES_A_FOLDER below `root`.
bool write_collection(const std::string& root, int count) {
    const auto& writers = all_module_writers();
    for (int i = 0; i < count; ++i) {
        const std::string folder = root + "/f" + std::to_string(i / MODULES_A_FOLDER);
        if (i % MODULES_A_FOLDER == 0) fs::create_directories(folder);
        const ModuleWriter& writer = writers[size_t(i) % writers.size()];
        const Bytes bytes = writer.write(tiny_module(i));
        std::ofstream out(folder + "/M" + std::to_string(i) + writer.extension, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) return false;
    }
    return true;
}

// The peak resident set in kB of `args` and the processes it waited for;
// -1 when it could not run. Its output and messages go nowhere.
long peak_kilobytes(const std::vector<std::string>& args) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return usage.ru_maxrss;
}

struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string output;  // an output folder to empty before each run, "" for none
    bool bounded;        // must stay within MOST_GROWTH
};

}  // namespace

int main() {
    char pattern[] = "/tmp/wavepick-rip-memory-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "rip_memory_bench: no scratch folder in /tmp\n");
        return 1;
    }
    const std::string root = pattern;
    const std::string small = root + "/small", large = root + "/large";
    if (!write_collection(small, SMALL_COLLECTION) || !write_collection(large, LARGE_COLLECTION)) {
        std::fprintf(stderr, "rip_memory_bench: cannot write the collections\n");
        fs::remove_all(root);
        return 1;
    }
    const std::string out = root + "/out";
    const std::vector<Case> cases = {
        {"--json-lines", {"--json-lines"}, "", true},
        {"--list", {"--list"}, "", true},
        {"--json", {"--json"}, "", true},
        {"--json -j1", {"--json", "-j1"}, "", true},
        {"WAV, folder per module", {"-q", "--folder-per-module", "-o", out}, out, true},
        // Every name of one folder must be known to the end: it grows.
        {"raw, one folder", {"-q", "-f", "raw", "-o", out}, out, false},
    };
    std::printf("%-24s %14s %14s %8s\n", "run", "10,000 (kB)", "100,000 (kB)", "ratio");
    bool all_bounded = true;
    for (const Case& c : cases) {
        long peaks[2] = {0, 0};
        const std::string* collections[2] = {&small, &large};
        for (int k = 0; k < 2; ++k) {
            std::error_code ignored;
            if (!c.output.empty()) fs::remove_all(c.output, ignored);
            std::vector<std::string> args = {WAVEPICK_RIP_BINARY, "-r"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(*collections[k]);
            peaks[k] = peak_kilobytes(args);
        }
        const double ratio = peaks[0] > 0 && peaks[1] > 0 ? double(peaks[1]) / double(peaks[0]) : 0;
        const bool fine = ratio > 0 && (!c.bounded || ratio <= MOST_GROWTH);
        if (!fine) all_bounded = false;
        std::printf("%-24s %14ld %14ld %8.2f%s\n", c.what, peaks[0], peaks[1], ratio,
                    fine ? "" : c.bounded || ratio == 0 ? "  FAILS" : "");
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::printf("%s\n", all_bounded ? "every bounded run within 10 %" : "a bounded run grows more than 10 %");
    return all_bounded ? 0 : 1;
}
