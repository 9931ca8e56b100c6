// How much of one core the command loop uses while it waits for the next
// key: the loop runs on the main screen with the real clock, the only key
// (Esc) arriving after the measured time. CPU time of the process over the
// wall time of the wait.
// Run: build/command_loop_idle_bench [seconds, default 10]
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "modules/sample_table.h"
#include "platform/devices/clock.h"
#include "platform/dos/console.h"
#include "platform/headless.h"
#include "shell/command_loop.h"
#include "ui/screen.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"

namespace {

double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) seconds = 10.0;

    headless_start();
    clock_use_virtual(false);
    console_switch_to_direct_video();
    allocate_tables();
    sample_count = 20;
    redraw_screen();
    headless_key_at(clock_now_us() + uint64_t(seconds * 1e6), 0x011B);

    double cpu0 = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
    double wall0 = clock_seconds(CLOCK_MONOTONIC);
    command_loop();
    double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    double wall = clock_seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("command loop waiting for a key: %.3f%% of one core (%.4f s CPU in %.1f s)\n",
                100.0 * cpu / wall, cpu, wall);
    return quit_requested ? 0 : 1;
}
