// What reading through libxmp in its helper process costs against reading
// in this process, and what that is against a rip: a corpus of 300 small
// modules only libxmp reads for us (15-sample Soundtracker MODs and MED
// MMD1s from the tests' writers, four samples of 2 to 8 KB each, some
// looping) read isolated and in-process, and the same corpus ripped to WAV
// by wavepick-rip with one job (the real binary, start-up included). After
// the benchmarks a line gives the cost of the isolation per module and as a
// share of the rip. Run: build/bench/xmp_isolation_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fixtures/xmp_module_writers.h"
#include "modules/xmp_fallback.h"

#ifndef WAVEPICK_RIP_BINARY
#error "the build names the ripper's binary"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int CORPUS_MODULES = 300;

struct Corpus {
    std::string root;
    std::vector<Bytes> modules;
};

XmpModuleSpec layout_of(int n) {
    XmpModuleSpec layout;
    layout.title = "corpus " + std::to_string(n);
    for (int i = 0; i < 4; ++i) {
        XmpSampleSpec sample;
        sample.name = "sample " + std::to_string(i);
        const int frames = 2048 * (1 + (n + i) % 4);
        for (int f = 0; f < frames; ++f) sample.frames.push_back(int16_t((f * (7 + i) + n) % 256 - 128));
        if ((n + i) % 2 == 0) {
            sample.loop_start = 256;
            sample.loop_length = uint32_t(frames / 2);
        }
        sample.volume = uint8_t(16 + 12 * i);
        layout.samples.push_back(sample);
    }
    return layout;
}

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus made;
        char pattern[] = "/tmp/wavepick-xmp-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return made;
        made.root = pattern;
        fs::create_directories(made.root + "/in");
        for (int n = 0; n < CORPUS_MODULES; ++n) {
            const XmpModuleSpec layout = layout_of(n);
            Bytes bytes = n % 2 == 0 ? write_soundtracker15(layout) : write_mmd1(layout);
            char name[32];
            std::snprintf(name, sizeof name, "/in/M%03d.%s", n, n % 2 == 0 ? "mod" : "med");
            std::ofstream out(made.root + name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            made.modules.push_back(std::move(bytes));
        }
        return made;
    }();
    return c;
}

double seconds_per_module_isolated = 0;
double seconds_per_module_in_process = 0;

template <uint16_t (*read)(const uint8_t*, size_t, const char*, FallbackModule&)>
void read_corpus(benchmark::State& state, double& per_module) {
    const Corpus& c = corpus();
    FallbackModule module;
    size_t samples = 0;
    double total = 0;
    int64_t reads = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Bytes& bytes : c.modules) {
            if (read(bytes.data(), bytes.size(), nullptr, module) != FALLBACK_OK) {
                state.SkipWithError("a module of the corpus did not read");
                return;
            }
            samples += module.samples.size();
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reads += int64_t(c.modules.size());
    }
    benchmark::DoNotOptimize(samples);
    per_module = total / double(reads);
    state.SetItemsProcessed(reads);
}

void BM_ReadIsolated(benchmark::State& state) { read_corpus<fallback_read_module>(state, seconds_per_module_isolated); }
void BM_ReadInProcess(benchmark::State& state) {
    read_corpus<fallback_read_module_in_process>(state, seconds_per_module_in_process);
}

void BM_RipCorpusToWav(benchmark::State& state) {
    const Corpus& c = corpus();
    const std::string out = c.root + "/out";
    time_runs(state, "rip", {WAVEPICK_RIP_BINARY, "-q", "-j", "1", "-f", "wav", "-o", out, c.root + "/in"}, out);
    state.SetItemsProcessed(int64_t(state.iterations()) * CORPUS_MODULES);
}

BENCHMARK(BM_ReadInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadIsolated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipCorpusToWav)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (corpus().root.empty()) {
        std::fprintf(stderr, "xmp_isolation_bench: no scratch folder in /tmp\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = seconds_per_run();
    if (t.count("rip") && seconds_per_module_isolated > 0 && seconds_per_module_in_process > 0) {
        const double rip_per_module = t["rip"] / CORPUS_MODULES;
        const double cost = seconds_per_module_isolated - seconds_per_module_in_process;
        std::printf("\n%d modules: read in-process %.1f us, isolated %.1f us a module; the isolation costs %.1f us a "
                    "module, %.1f %% of a rip to WAV (%.1f us a module)\n",
                    CORPUS_MODULES, seconds_per_module_in_process * 1e6, seconds_per_module_isolated * 1e6,
                    cost * 1e6, 100.0 * cost / rip_per_module, rip_per_module * 1e6);
    }
    std::error_code ignored;
    fs::remove_all(corpus().root, ignored);
    return 0;
}
