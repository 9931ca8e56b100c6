// Loading an OKT of 36 samples and 50 MB of sample data: every "SBOD"
// search reads through the sample before it, so the load reads it all once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "fixtures/module_writers.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/headless.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"
#include "run_benchmarks.h"

namespace {

constexpr int SAMPLES = 36;
constexpr size_t DATA_BYTES = 50u << 20;

void BM_LoadOkt36Samples50MB(benchmark::State& state) {
    headless_start();
    allocate_tables();
    ModuleSpec layout;
    std::mt19937 random(11);
    for (int i = 0; i < SAMPLES; ++i) {
        SampleSpec s;
        s.data.resize(DATA_BYTES / SAMPLES);
        for (uint8_t& b : s.data) b = uint8_t(random());
        // No chunk tag by chance inside the data.
        for (size_t at = find_bytes(s.data, "SBOD"); at != SIZE_MAX; at = find_bytes(s.data, "SBOD", at)) s.data[at] = 0;
        layout.samples.push_back(s);
    }
    const std::string path = write_temp_file(write_okt(layout), "BIG.OKT");
    std::snprintf(module_file_name, sizeof module_file_name, "%s", path.c_str());
    for (auto _ : state) {
        const FileHandle previous = module_file;
        if (load_module() != LOAD_OK || sample_count != SAMPLES) state.SkipWithError("load failed");
        if (previous != NO_FILE) dos_close(previous);
        headless_clear_line_output();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DATA_BYTES));
    release_tables();
}

BENCHMARK(BM_LoadOkt36Samples50MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    return run_benchmarks(argc, argv);
}
