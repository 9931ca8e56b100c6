// wavepick-rip writing FLAC files against writing WAV files, all from the
// page cache: a folder of 1,000 demo-sized modules (four 8-bit samples of
// 8 KB each, every format in turn) ripped to FLAC and to WAV files (with
// the default jobs, a folder a module), and one S3M with 1 GiB of 8-bit samples ripped to FLAC
// and to WAV on one core (-j 1). The samples are a sine with noise on it,
// as sounds are, not a ramp FLAC predicts for free. The real binary runs as
// a child process. After the benchmarks a table gives the FLAC run's time
// against the WAV run's and the large module's input rate.
// Run: build/bench/flac_rip_bench (WAVEPICK_BENCH_LARGE_MIB sets the large
// module's samples in MiB, 1024 by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

uint64_t large_bytes() {
    const char* mib = std::getenv("WAVEPICK_BENCH_LARGE_MIB");
    long total = mib != nullptr ? std::atol(mib) : 1024;
    if (total < LARGE_SAMPLES) total = LARGE_SAMPLES;
    return uint64_t(total) << 20;
}

// A sine of `period` frames with a little noise, as unsigned 8-bit values.
void fill_sound(std::vector<uint8_t>& data, size_t bytes, double period, uint32_t seed) {
    data.resize(bytes);
    uint32_t noise = seed * 2654435761u + 1;
    for (size_t i = 0; i < bytes; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double value = 100.0 * std::sin(double(i) * 6.283185307179586 / period) + double(noise >> 29) - 4.0;
        data[i] = uint8_t(128 + int(value));
    }
}

struct Workspace {
    std::string root;
    std::vector<std::string> collection;
    std::string large;
    uint64_t large_sample_bytes = 0;
};

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const Workspace& workspace() {
    static const Workspace w = [] {
        Workspace made;
        char pattern[] = "/tmp/wavepick-flac-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return made;
        made.root = pattern;
        fs::create_directories(made.root + "/collection");
        const auto& writers = all_module_writers();
        for (int i = 0; i < COLLECTION_MODULES; ++i) {
            const ModuleWriter& writer = writers[size_t(i) % writers.size()];
            ModuleSpec layout;
            for (int s = 0; s < 4; ++s) {
                SampleSpec sample;
                sample.name = std::string("sample ").append(std::to_string(s));
                sample.file_name = std::string("S").append(std::to_string(s)).append(".SMP");
                fill_sound(sample.data, DEMO_SAMPLE_BYTES, 20.0 + s * 7 + i % 13, uint32_t(i * 4 + s));
                sample.looping = s % 2 == 0;
                sample.loop_end = sample.looping ? DEMO_SAMPLE_BYTES : 0;
                layout.samples.push_back(std::move(sample));
            }
            char name[32];
            std::snprintf(name, sizeof name, "M%04d%s", i, writer.extension);
            const std::string path = made.root + "/collection/" + name;
            write_file(path, writer.write(layout));
            made.collection.push_back(path);
        }
        ModuleSpec big;
        for (int s = 0; s < LARGE_SAMPLES; ++s) {
            SampleSpec sample;
            sample.name = std::string("big ").append(std::to_string(s));
            sample.file_name = std::string("BIG").append(std::to_string(s)).append(".SMP");
            fill_sound(sample.data, size_t(large_bytes() / LARGE_SAMPLES), 50.0 + s, uint32_t(s));
            made.large_sample_bytes += sample.data.size();
            big.samples.push_back(std::move(sample));
        }
        made.large = made.root + "/BIG.S3M";
        write_file(made.large, write_s3m(big));
        return made;
    }();
    return w;
}

void warm(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"cat"};
    args.insert(args.end(), files.begin(), files.end());
    run(args);
}

void rip_collection(benchmark::State& state, const char* format, const std::string& key) {
    const Workspace& w = workspace();
    warm(w.collection);
    const std::string out = w.root + "/out-" + format;
    time_runs(state, key, {WAVEPICK_RIP_BINARY, "-q", "--folder-per-module", "-f", format, "-o", out, w.root + "/collection"}, out);
    state.SetItemsProcessed(state.iterations() * COLLECTION_MODULES);
}

void rip_large(benchmark::State& state, const char* format, const std::string& key) {
    const Workspace& w = workspace();
    warm({w.large});
    const std::string out = w.root + "/out-large-" + format;
    time_runs(state, key, {WAVEPICK_RIP_BINARY, "-q", "-j", "1", "-f", format, "-o", out, w.large}, out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.large_sample_bytes));
}

void BM_RipCollectionToWav(benchmark::State& state) { rip_collection(state, "wav", "collection wav"); }
void BM_RipCollectionToFlac(benchmark::State& state) { rip_collection(state, "flac", "collection flac"); }
void BM_RipLargeModuleToWav(benchmark::State& state) { rip_large(state, "wav", "large wav"); }
void BM_RipLargeModuleToFlac(benchmark::State& state) { rip_large(state, "flac", "large flac"); }

BENCHMARK(BM_RipCollectionToWav)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipCollectionToFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RipLargeModuleToWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RipLargeModuleToFlac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& t = seconds_per_run();
    auto at = [&](const char* key) {
        auto found = t.find(key);
        return found == t.end() ? 0.0 : found->second;
    };
    if (at("collection wav") > 0 && at("collection flac") > 0) {
        std::printf("collection: FLAC %.3f s, WAV %.3f s, FLAC / WAV %.2f (at most 3)\n", at("collection flac"),
                    at("collection wav"), at("collection flac") / at("collection wav"));
    }
    if (at("large flac") > 0) {
        const double mb = double(workspace().large_sample_bytes) / 1e6;
        std::printf("large module: FLAC %.1f MB/s of input on one core (at least 100), WAV %.1f MB/s\n",
                    mb / at("large flac"), at("large wav") > 0 ? mb / at("large wav") : 0.0);
    }
    std::error_code ignored;
    if (!workspace().root.empty()) fs::remove_all(workspace().root, ignored);
    return 0;
}
