// Runs another program from a benchmark, as a whole process, and times
// such runs for a table that compares them afterwards.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

// Runs `args` with its standard output into the file `output` (empty:
// /dev/null); true when it exited with status 0.
inline bool run(const std::vector<std::string>& args, const std::string& output = "") {
    pid_t child = fork();
    if (child == 0) {
        int out = output.empty() ? open("/dev/null", O_WRONLY) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same, telling the processor time the program and its children took
// (user and system) in `cpu_seconds`.
inline bool run_counting_cpu(const std::vector<std::string>& args, double& cpu_seconds) {
    pid_t child = fork();
    if (child == 0) {
        // The ripper's warnings of names taken go nowhere: only its time counts.
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage{};
    wait4(child, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    // The workers are reaped by the ripper, so they count in its own usage.
    cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds per run of each timed benchmark, by its key.
inline std::map<std::string, double>& seconds_per_run() {
    static std::map<std::string, double> table;
    return table;
}

// Times `args` per iteration, its standard output into `output`; `fresh`
// (when given) is removed before each run, outside the timing, so every
// run creates its files.
inline void time_runs(benchmark::State& state, const std::string& key, const std::vector<std::string>& args,
                      const std::string& fresh, const std::string& output = "") {
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        if (!fresh.empty()) {
            state.PauseTiming();
            std::error_code ignored;
            std::filesystem::remove_all(fresh, ignored);
            state.ResumeTiming();
        }
        auto start = std::chrono::steady_clock::now();
        if (!run(args, output)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    seconds_per_run()[key] = total / double(runs);
}
