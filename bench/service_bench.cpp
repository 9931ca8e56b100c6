// The cost of a service point with nothing due, and of port accesses, which
// are service points too. Run: build/service_bench
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/machine.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/host/host_machine.h"
#include "run_benchmarks.h"

namespace {

void start_real_time_machine() {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    machine_start(options);
}

void BM_ServiceNothingDue(benchmark::State& state) {
    start_real_time_machine();
    for (auto _ : state) service();
}
BENCHMARK(BM_ServiceNothingDue);

void BM_PortReadUnclaimed(benchmark::State& state) {
    start_real_time_machine();
    for (auto _ : state) benchmark::DoNotOptimize(port_in8(0x300));
}
BENCHMARK(BM_PortReadUnclaimed);

void BM_PortReadInterruptMask(benchmark::State& state) {
    start_real_time_machine();
    for (auto _ : state) benchmark::DoNotOptimize(port_in8(0x21));
}
BENCHMARK(BM_PortReadInterruptMask);

void BM_PortWriteCrtc(benchmark::State& state) {
    start_real_time_machine();
    for (auto _ : state) {
        port_out8(0x3D4, 0x0C);
        port_out8(0x3D5, 0x00);
    }
}
BENCHMARK(BM_PortWriteCrtc);

// A million port accesses, half reads (service points) and half writes, as a
// driver's register loop does.
void BM_MillionPortAccesses(benchmark::State& state) {
    start_real_time_machine();
    for (auto _ : state) {
        for (int i = 0; i < 500000; ++i) {
            port_out8(0x3D4, 0x0E);
            benchmark::DoNotOptimize(port_in8(0x3D5));
        }
    }
    state.SetLabel("one iteration = 1,000,000 accesses");
}
BENCHMARK(BM_MillionPortAccesses)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    install_host_machine();
    return run_benchmarks(argc, argv);
}
