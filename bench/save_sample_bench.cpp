// Saving a 64 MB sample from a module in the page cache to a file in /tmp,
// raw and with the sign turned (the common case of signed module data):
// the data moves through the one 65,534-byte buffer. Run:
// build/save_sample_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/save_sample.h"
#include "export/save_settings.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/dos/console.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/host/host_machine.h"
#include "ui/sample_saving.h"
#include "ui/screen_reports.h"
#include "run_benchmarks.h"

namespace {

constexpr uint32_t SAMPLE_BYTES = 64u << 20;

void BM_SaveRawTurningSign(benchmark::State& state) {
    headless_start();
    console_switch_to_direct_video();
    SampleTable = nullptr;
    sample_buffer = nullptr;
    if (!allocate_tables()) {
        state.SkipWithError("no tables");
        return;
    }
    char pattern[] = "/tmp/wavepick-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    std::string dir = pattern;
    std::string module_path = dir + "/module.bin";
    {
        std::vector<char> data(SAMPLE_BYTES);
        for (uint32_t i = 0; i < SAMPLE_BYTES; ++i) data[i] = char(i * 7);
        std::ofstream(module_path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    module_file = dos_open_read(module_path.c_str());
    SampleEntry& entry = SampleTable[0];
    std::strcpy(entry.file_name, "BIG");
    std::strcpy(entry.name, "big");
    entry.length = SAMPLE_BYTES;
    entry.rate = 8363;
    entry.is_signed = 1;
    sample_count = 1;
    std::strcpy(output_dir, (dir + "/").c_str());
    save_format = SAVE_RAW;
    signed_output = 0;

    std::string out_path = dir + "/BIG";
    save_sample(0);  // brings the module into the page cache
    for (auto _ : state) {
        // Each save makes a new file, as saving a sample for the first time
        // does; taking the old one away is not part of the save.
        state.PauseTiming();
        dos_remove(out_path.c_str());
        state.ResumeTiming();
        if (save_sample(0) != 0) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SAMPLE_BYTES);
    dos_close(module_file);
    module_file = NO_FILE;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveRawTurningSign)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    return run_benchmarks(argc, argv);
}
