// How much of one core a polling program uses while nothing happens: a loop
// that only asks whether a key is waiting (the command loop between keys),
// and a loop that waits for the vertical retrace (the credits roll). CPU time
// from getrusage over the wall time of the run.
// Run: build/idle_poll_bench [seconds per measurement, default 10] [--terminal]
// With --terminal (on a terminal, e.g. inside tmux) the polls go through the
// terminal front-end on the full screen, as the program's do.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/keyboard.h"
#include "platform/machine.h"
#include "platform/devices/ports.h"
#include "platform/host/host_machine.h"

namespace {

// getrusage counts in scheduler ticks on many kernels; the process CPU clock
// is exact. Both are printed.
double rusage_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string report;

template <typename Body>
void measure(const char* name, double seconds, Body body) {
    double cpu0 = cpu_seconds(), rusage0 = rusage_seconds(), wall0 = wall_seconds();
    long rounds = 0;
    while (wall_seconds() - wall0 < seconds) {
        body();
        ++rounds;
    }
    double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    double by_rusage = rusage_seconds() - rusage0;
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %6.3f%% of one core (%.4f s CPU in %.1f s; getrusage %.3f s; %ld rounds)\n",
                  name, 100.0 * cpu / wall, cpu, wall, by_rusage, rounds);
    report += line;
}

}  // namespace

int main(int argc, char** argv) {
    install_host_machine();
    double seconds = 10.0;
    bool terminal = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--terminal") == 0)
            terminal = true;
        else if (std::atof(argv[i]) > 0)
            seconds = std::atof(argv[i]);
    }
    MachineOptions options;
    options.front_end = terminal ? FrontEnd::terminal : FrontEnd::headless;
    options.audio = false;
    machine_start(options);
    if (terminal) console_switch_to_direct_video();
    report = terminal ? "front-end: terminal\n" : "front-end: headless\n";

    measure("key-waiting poll", seconds, [] {
        if (bios_key_waiting()) bios_read_key();
    });
    measure("vertical retrace wait", seconds, [] {
        while (port_in8(0x3DA) & 0x08) {
        }
        while (!(port_in8(0x3DA) & 0x08)) {
        }
    });
    machine_stop();
    std::fputs(report.c_str(), stdout);
    return 0;
}
