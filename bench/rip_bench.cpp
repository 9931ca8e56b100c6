// wavepick-rip against cat and cp on the same files, all from the page
// cache: a folder of 1,000 demo-sized modules (four samples of 8 KB each,
// every format in turn) ripped to raw files in /tmp, the same folder ripped
// to WAV files in a folder a module (with the default jobs and with one)
// against `cp -r` of it, the same two again in a folder in memory
// (/dev/shm, a tmpfs, where the disk's journal costs nothing), one module
// with 1 GiB of samples ripped to raw files against `cat` of it into a
// copy, the collection to raw files in one folder against `cp -r` of that
// folder in pairs (time and processor time), and the ripper's start
// (--version) against cat's. The real binary runs as a child process,
// start-up included. After the benchmarks a table gives the rates and the
// ratios; the "pairs" rows run the ripper and cp -r in turn, a pair at a
// time, and give the median of the pairs' ratios, which holds when the
// machine's speed drifts between one benchmark and the next. Run: build/bench/rip_bench (WAVEPICK_BENCH_LARGE_MIB sets the
// large module's samples in MiB, 1024 by default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "fixtures/module_writers.h"

#ifndef WAVEPICK_RIP_BINARY
#error "the build names the ripper's binary"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int COLLECTION_MODULES = 1000;
constexpr uint32_t DEMO_SAMPLE_BYTES = 8192;
constexpr int LARGE_SAMPLES = 8;

uint32_t large_sample_bytes() {
    const char* mib = std::getenv("WAVEPICK_BENCH_LARGE_MIB");
    long total = mib != nullptr ? std::atol(mib) : 1024;
    if (total < LARGE_SAMPLES) total = LARGE_SAMPLES;
    return uint32_t((uint64_t(total) << 20) / LARGE_SAMPLES);
}

struct Workspace {
    std::string root;
    std::string memory_root;  // a copy of the collection in /dev/shm; empty without one
    std::vector<std::string> collection;  // the module paths
    uint64_t collection_bytes = 0;
    std::string large;
    uint64_t large_sample_bytes = 0;
};

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ModuleSpec demo_sized(int seed) {
    ModuleSpec layout;
    for (int s = 0; s < 4; ++s) {
        SampleSpec sample;
        sample.name = std::string("sample ").append(std::to_string(s));
        sample.file_name = std::string("S").append(std::to_string(s)).append(".SMP");
        for (uint32_t i = 0; i < DEMO_SAMPLE_BYTES; ++i) sample.data.push_back(uint8_t(i * (s + 1) + seed));
        sample.looping = s % 2 == 0;
        sample.loop_end = sample.looping ? DEMO_SAMPLE_BYTES : 0;
        layout.samples.push_back(sample);
    }
    return layout;
}

const Workspace& workspace() {
    static const Workspace w = [] {
        Workspace made;
        char pattern[] = "/tmp/wavepick-rip-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return made;
        made.root = pattern;
        fs::create_directories(made.root + "/collection");
        const auto& writers = all_module_writers();
        for (int i = 0; i < COLLECTION_MODULES; ++i) {
            const ModuleWriter& writer = writers[size_t(i) % writers.size()];
            char name[32];
            std::snprintf(name, sizeof name, "M%04d%s", i, writer.extension);
            std::string path = made.root + "/collection/" + name;
            Bytes bytes = writer.write(demo_sized(i));
            write_file(path, bytes);
            made.collection.push_back(path);
            made.collection_bytes += bytes.size();
        }
        ModuleSpec big;
        for (int s = 0; s < LARGE_SAMPLES; ++s) {
            SampleSpec sample;
            sample.name = "big " + std::to_string(s);
            sample.file_name = "BIG" + std::to_string(s) + ".SMP";
            const uint32_t bytes = large_sample_bytes();
            sample.data.resize(bytes);
            for (uint32_t i = 0; i < bytes; ++i) sample.data[i] = uint8_t(i * 7 + s);
            big.samples.push_back(std::move(sample));
            made.large_sample_bytes += bytes;
        }
        big.s3m_signed = true;  // so that the raw files turn every byte's sign
        made.large = made.root + "/BIG.S3M";
        write_file(made.large, write_s3m(big));
        char memory_pattern[] = "/dev/shm/wavepick-rip-bench-XXXXXX";
        if (mkdtemp(memory_pattern) != nullptr) {
            made.memory_root = memory_pattern;
            std::error_code error;
            fs::copy(made.root + "/collection", made.memory_root + "/collection", fs::copy_options::recursive, error);
            if (error) made.memory_root.clear();
        }
        return made;
    }();
    return w;
}

std::vector<std::string> cat_of(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

void BM_RipCollectionToRaw(benchmark::State& state) {
    const Workspace& w = workspace();
    const std::string out = w.root + "/out-collection";
    run(cat_of(w.collection));  // into the page cache
    time_runs(state, "rip collection", {WAVEPICK_RIP_BINARY, "-q", "-f", "raw", "-o", out, w.root + "/collection"},
              out);
    state.SetItemsProcessed(state.iterations() * COLLECTION_MODULES);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.collection_bytes));
}

void BM_CatCollection(benchmark::State& state) {
    const Workspace& w = workspace();
    time_runs(state, "cat collection", cat_of(w.collection), "");
    state.SetItemsProcessed(state.iterations() * COLLECTION_MODULES);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.collection_bytes));
}

void BM_RipLargeModuleToRaw(benchmark::State& state) {
    const Workspace& w = workspace();
    const std::string out = w.root + "/out-large";
    run({"cat", w.large});
    time_runs(state, "rip large", {WAVEPICK_RIP_BINARY, "-q", "-f", "raw", "-o", out, w.large}, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.large_sample_bytes));
}

void BM_CatLargeModuleToACopy(benchmark::State& state) {
    const Workspace& w = workspace();
    const std::string out = w.root + "/large-copy";
    time_runs(state, "cat large", {"cat", w.large}, out, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.large_sample_bytes));
}

// The ripper's command for the collection under `root` to WAV files, a
// folder a module, into `out`; and cp's for a copy of it.
std::vector<std::string> rip_to_wav_folders(const std::string& root, const std::string& out) {
    return {WAVEPICK_RIP_BINARY, "-q", "--folder-per-module", "-o", out, root + "/collection"};
}
std::vector<std::string> copy_of_collection(const std::string& root, const std::string& out) {
    return {"cp", "-r", root + "/collection", out};
}

// 1,000 small modules to WAV, one folder each, under `root`.
void rip_collection_to_wav(benchmark::State& state, const char* key, const char* jobs,
                           const std::string& root = workspace().root) {
    const Workspace& w = workspace();
    if (root.empty()) {
        state.SkipWithError("no folder in /dev/shm");
        return;
    }
    const std::string out = root + "/out-wav";
    run(cat_of(w.collection));
    std::vector<std::string> args = rip_to_wav_folders(root, out);
    if (jobs != nullptr) args.insert(args.begin() + 1, jobs);  // else the default: one job per processor
    time_runs(state, key, args, out);
    state.SetItemsProcessed(state.iterations() * COLLECTION_MODULES);
}
void BM_RipCollectionToWavFolders(benchmark::State& state) { rip_collection_to_wav(state, "rip wav", nullptr); }
void BM_RipCollectionToWavFoldersOneJob(benchmark::State& state) { rip_collection_to_wav(state, "rip wav -j1", "-j1"); }

void copy_collection(benchmark::State& state, const char* key, const std::string& root) {
    if (root.empty()) {
        state.SkipWithError("no folder in /dev/shm");
        return;
    }
    const std::string out = root + "/out-copy";
    time_runs(state, key, copy_of_collection(root, out), out);
    state.SetItemsProcessed(state.iterations() * COLLECTION_MODULES);
}
void BM_CopyCollection(benchmark::State& state) { copy_collection(state, "cp -r", workspace().root); }
void BM_RipCollectionToWavFoldersInMemory(benchmark::State& state) {
    rip_collection_to_wav(state, "rip wav memory", nullptr, workspace().memory_root);
}
void BM_CopyCollectionInMemory(benchmark::State& state) {
    copy_collection(state, "cp -r memory", workspace().memory_root);
}

// Seconds of one run of `args`, with `fresh` removed before it; its
// processor time in `cpu_seconds`.
double one_run(const std::vector<std::string>& args, const std::string& fresh, double& cpu_seconds) {
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    auto start = std::chrono::steady_clock::now();
    bool ok = run_counting_cpu(args, cpu_seconds);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

// The median of the ratios rip / cp -r over pairs of runs taken in turn.
std::map<std::string, double>& median_pair_ratios() {
    static std::map<std::string, double> table;
    return table;
}
// The same for the processor time (user and system) of each.
std::map<std::string, double>& median_pair_cpu_ratios() {
    static std::map<std::string, double> table;
    return table;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The ripper and cp -r run in turn, a pair an iteration: the medians of
// the pairs' ratios of time and of processor time.
void time_in_pairs(benchmark::State& state, const char* key, const std::vector<std::string>& rip,
                   const std::string& rip_out, const std::vector<std::string>& copy, const std::string& copy_out) {
    std::vector<double> ratios, cpu_ratios;
    for (auto _ : state) {
        double rip_cpu = 0, copy_cpu = 0;
        double rip_seconds = one_run(rip, rip_out, rip_cpu);
        double copy_seconds = one_run(copy, copy_out, copy_cpu);
        if (rip_seconds <= 0 || copy_seconds <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        ratios.push_back(rip_seconds / copy_seconds);
        if (copy_cpu > 0) cpu_ratios.push_back(rip_cpu / copy_cpu);
    }
    const double median = median_of(ratios);
    state.counters["median_ratio"] = median;
    median_pair_ratios()[key] = median;
    if (!cpu_ratios.empty()) median_pair_cpu_ratios()[key] = median_of(cpu_ratios);
}

void rip_and_copy_in_pairs(benchmark::State& state, const char* key, const std::string& root) {
    if (root.empty()) {
        state.SkipWithError("no folder in /dev/shm");
        return;
    }
    run(cat_of(workspace().collection));
    const std::string rip_out = root + "/out-wav", copy_out = root + "/out-copy";
    time_in_pairs(state, key, rip_to_wav_folders(root, rip_out), rip_out, copy_of_collection(root, copy_out),
                  copy_out);
}
void BM_RipAndCopyInPairs(benchmark::State& state) { rip_and_copy_in_pairs(state, "pairs", workspace().root); }
void BM_RipAndCopyInPairsInMemory(benchmark::State& state) {
    rip_and_copy_in_pairs(state, "pairs memory", workspace().memory_root);
}

// The collection to raw files in one output folder (the default), with the
// default jobs, against cp -r of the very folder it makes (4,000 files in
// one folder), on the disk.
void BM_RipToOneFolderAndCopyInPairs(benchmark::State& state) {
    const Workspace& w = workspace();
    run(cat_of(w.collection));
    auto rip_into = [&](const std::string& out) {
        return std::vector<std::string>{WAVEPICK_RIP_BINARY, "-q", "-f", "raw", "-o", out, w.root + "/collection"};
    };
    const std::string made = w.root + "/raw-made", rip_out = w.root + "/out-raw", copy_out = w.root + "/out-raw-copy";
    double ignored = 0;
    if (one_run(rip_into(made), made, ignored) <= 0) {
        state.SkipWithError("the ripper failed");
        return;
    }
    time_in_pairs(state, "pairs raw", rip_into(rip_out), rip_out, {"cp", "-r", made, copy_out}, copy_out);
}

void BM_RipStart(benchmark::State& state) { time_runs(state, "rip start", {WAVEPICK_RIP_BINARY, "--version"}, ""); }
void BM_CatStart(benchmark::State& state) { time_runs(state, "cat start", {"cat", "/dev/null"}, ""); }

BENCHMARK(BM_RipCollectionToRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatCollection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipLargeModuleToRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CatLargeModuleToACopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipCollectionToWavFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipCollectionToWavFoldersOneJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyCollection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipCollectionToWavFoldersInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyCollectionInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Timed by hand inside: the framework's time is of both runs of each pair.
BENCHMARK(BM_RipAndCopyInPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);
BENCHMARK(BM_RipAndCopyInPairsInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);
BENCHMARK(BM_RipToOneFolderAndCopyInPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);
BENCHMARK(BM_RipStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CatStart)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void print_comparison() {
    auto& t = seconds_per_run();
    const Workspace& w = workspace();
    auto row = [&](const char* what, const std::string& rip, const std::string& cat, double units, const char* unit) {
        if (!t.count(rip) || !t.count(cat)) return;
        std::printf("%-22s rip %9.1f %s   cat %9.1f %s   rip takes %.1f x cat's time\n", what, units / t[rip], unit,
                    units / t[cat], unit, t[rip] / t[cat]);
    };
    std::printf("\n");
    row("1,000 modules", "rip collection", "cat collection", COLLECTION_MODULES, "modules/s");
    row("large module", "rip large", "cat large", double(w.large_sample_bytes) / 1e6, "MB/s");
    auto against = [&](const char* what, const std::string& rip, const std::string& other, const char* name) {
        if (!t.count(rip) || !t.count(other)) return;
        std::printf("%-22s rip %9.2f ms   %s %9.2f ms   ratio %.2f\n", what, 1e3 * t[rip], name, 1e3 * t[other],
                    t[rip] / t[other]);
    };
    against("1,000 to WAV folders", "rip wav", "cp -r", "cp -r");
    against("the same, -j1", "rip wav -j1", "cp -r", "cp -r");
    against("the same in memory", "rip wav memory", "cp -r memory", "cp -r");
    for (const auto& [key, what] : {std::pair<std::string, const char*>{"pairs", "1,000 to WAV folders"},
                                    {"pairs memory", "the same in memory"},
                                    {"pairs raw", "1,000 to raw, one folder"}}) {
        auto found = median_pair_ratios().find(key);
        if (found == median_pair_ratios().end()) continue;
        std::printf("%-22s rip against cp -r in 21 pairs: median ratio %.2f", what, found->second);
        auto cpu = median_pair_cpu_ratios().find(key);
        if (cpu != median_pair_cpu_ratios().end()) std::printf(", processor time %.2f", cpu->second);
        std::printf("\n");
    }
    against("start (--version)", "rip start", "cat start", "cat");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (workspace().root.empty()) {
        std::fprintf(stderr, "rip_bench: no scratch folder in /tmp\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_comparison();
    std::error_code ignored;
    fs::remove_all(workspace().root, ignored);
    if (!workspace().memory_root.empty()) fs::remove_all(workspace().memory_root, ignored);
    return 0;
}
