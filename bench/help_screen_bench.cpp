// The help screen and the credits roll: what one life generation costs, and
// how much of a core the two effects use while they wait for the display
// (they pace themselves by the vertical retrace, 70 frames a second).
// Run: build/help_screen_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "fixtures/service_watch.h"
#include "modules/sample_table.h"
#include "platform/devices/clock.h"
#include "platform/dos/console.h"
#include "platform/headless.h"
#include "platform/dos/random.h"
#include "platform/devices/vga.h"
#include "ui/credits_roll.h"
#include "ui/help_screen.h"
#include "ui/screen.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"
#include "run_benchmarks.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::vector<uint8_t> random_grid() {
    std::vector<uint8_t> grid(LIFE_BUFFER_BYTES, 0);
    random_seed(12345);
    for (uint32_t i = 0; i < LIFE_CELLS; ++i) grid[i] = uint8_t(random_next() * 2 / 32768);
    return grid;
}

// A machine on the real clock with the main screen up.
void start_real_time_machine() {
    headless_start();
    clock_use_virtual(false);
    console_switch_to_direct_video();
    SampleTable = nullptr;
    sample_buffer = nullptr;
    allocate_tables();
    redraw_screen();
}

void BM_LifeGeneration(benchmark::State& state) {
    std::vector<uint8_t> grid = random_grid();
    for (auto _ : state) {
        life_generation(grid.data());
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_LifeGeneration);

void BM_ShowLifeGrid(benchmark::State& state) {
    headless_start();
    console_switch_to_direct_video();
    std::vector<uint8_t> grid = random_grid();
    life_generation(grid.data());
    for (auto _ : state) show_life_grid(grid.data());
}
BENCHMARK(BM_ShowLifeGrid);

// The help screen for `range(0)` seconds of real time, then a key.
void BM_HelpScreenShare(benchmark::State& state) {
    for (auto _ : state) {
        start_real_time_machine();
        uint64_t seconds = uint64_t(state.range(0));
        headless_key_at(clock_now_us() + seconds * 1000000, 0x1071);  // "q"
        double cpu0 = cpu_seconds();
        uint64_t wall0 = clock_now_us();
        show_help();
        double wall = double(clock_now_us() - wall0) / 1e6;
        state.counters["core_percent"] = 100.0 * (cpu_seconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_HelpScreenShare)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The credits roll for `range(0)` seconds of real time, then a key; also
// the frames each text row took (33 when no retrace is missed).
void BM_CreditsRollShare(benchmark::State& state) {
    for (auto _ : state) {
        start_real_time_machine();
        uint64_t seconds = uint64_t(state.range(0));
        headless_key_at(clock_now_us() + seconds * 1000000, 0x3920);  // Space
        uint16_t last_start = 0;
        int rows = 0;
        uint64_t first_row_us = 0, last_row_us = 0;
        ServiceWatch watch([&] {
            uint16_t start = vga_display_start();
            if (start == last_start) return;
            last_start = start;
            if (start == 0) return;
            if (rows++ == 0) first_row_us = clock_now_us();
            last_row_us = clock_now_us();
        });
        double cpu0 = cpu_seconds();
        uint64_t wall0 = clock_now_us();
        credits_roll();
        double wall = double(clock_now_us() - wall0) / 1e6;
        state.counters["core_percent"] = 100.0 * (cpu_seconds() - cpu0) / wall;
        if (rows > 1)
            state.counters["frames_per_row"] =
                double(last_row_us - first_row_us) / (rows - 1) / (1e6 / 70.086);
    }
}
BENCHMARK(BM_CreditsRollShare)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    return run_benchmarks(argc, argv);
}
