// find_tag over a 64 MB file that does not hold the tag, from the page cache.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "fixtures/module_writers.h"
#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "platform/headless.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"
#include "run_benchmarks.h"

namespace {

constexpr size_t FILE_SIZE = 64u << 20;

// Sample-like bytes: every value about equally often, so the tag's first
// letter turns up every 256 bytes; the worst case is a file made only of
// the first letter.
FileHandle open_file_without_tag(bool worst_case) {
    Bytes bytes(FILE_SIZE, 'S');
    if (!worst_case) {
        std::mt19937 random(7);
        for (uint8_t& b : bytes) b = uint8_t(random());
        for (size_t at = find_bytes(bytes, "SBOD"); at != SIZE_MAX; at = find_bytes(bytes, "SBOD", at)) bytes[at] = 'T';
    }
    const std::string path = write_temp_file(bytes, worst_case ? "only_s.bin" : "random.bin");
    return dos_open_read(path.c_str());
}

void run(benchmark::State& state, bool worst_case) {
    headless_start();
    allocate_tables();
    const FileHandle file = open_file_without_tag(worst_case);
    module_attach(file);
    for (auto _ : state) {
        module_seek(0);
        bool found = find_tag("SBOD");
        benchmark::DoNotOptimize(found);
        if (found) state.SkipWithError("the tag was found");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_SIZE));
    dos_close(file);
    release_tables();
}

void BM_FindTagSampleData(benchmark::State& state) { run(state, false); }
void BM_FindTagOnlyFirstLetter(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FindTagSampleData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTagOnlyFirstLetter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    return run_benchmarks(argc, argv);
}
