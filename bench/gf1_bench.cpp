// The UltraSound's costs: one voice playing (the share of a core that a
// second of sound takes), a megabyte uploaded to DRAM the way the program
// does it (the address set for every byte), and the note start latency from
// the port write to the audio device taking the first frame of the note.
//
// The latency figure needs an audio device; without one, run it on SDL's
// timer-driven device: SDL_AUDIODRIVER=dummy build/bench/gf1_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/devices/audio_format.h"
#include "platform/host/audio_output.h"
#include "platform/devices/clock.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/host/sound_cards.h"
#include "platform/host/host_machine.h"
#include "run_benchmarks.h"

namespace {

constexpr uint16_t P = 0x240;

void write8(uint8_t reg, uint8_t value) {
    port_out8(P + 0x103, reg);
    port_out8(P + 0x105, value);
}
void write16(uint8_t reg, uint16_t value) {
    port_out8(P + 0x103, reg);
    port_out16(P + 0x104, value);
}
void write_address(uint8_t high_register, uint32_t address) {
    write16(high_register, uint16_t((address >> 7) & 0x1FFF));
    write16(uint8_t(high_register + 1), uint16_t((address & 0x7F) << 9));
}

// The upload's inner loop, byte by byte.
void upload(uint32_t address, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, ++address) {
        port_out8(P + 0x103, 0x43);
        port_out16(P + 0x104, uint16_t(address));
        port_out8(P + 0x103, 0x44);
        port_out8(P + 0x105, uint8_t((address >> 16) & 0x0F));
        port_out8(P + 0x107, bytes[i]);
    }
}

void card_running() {
    write8(0x4C, 0x00);
    write8(0x4C, 0x01);
    write8(0x0E, 0xCD);
    for (int voice = 0; voice < 32; ++voice) {
        port_out8(P + 0x102, uint8_t(voice));
        write16(0x09, 0);
        write8(0x00, 0x03);
        write8(0x0D, 0x03);
    }
    write8(0x4C, 0x03);
    port_out8(P, 0x00);  // line out on
}

// Voice 0 plays [start, end) in a loop at one byte a frame, fading in as the
// program's notes do.
void start_looping_voice(uint32_t start, uint32_t end) {
    port_out8(P + 0x102, 0);
    write16(0x01, 0x400);
    write_address(0x0A, start);
    write_address(0x02, start);
    write_address(0x04, end);
    port_out8(P + 0x103, 0x09);
    port_out8(P + 0x105, 0);
    write8(0x07, 0x00);
    write8(0x08, 0xF0);
    write8(0x06, 0x3F);
    write8(0x0D, 0x00);
    write8(0x00, 0x08);
}

void stop_voice() {
    port_out8(P + 0x102, 0);
    write8(0x00, 0x02);
    write16(0x09, 0);
}

uint8_t wave[4096];

void fill_wave() {
    for (uint32_t i = 0; i < sizeof wave; ++i) wave[i] = uint8_t(((i * 7) & 0xFF) - 0x80);
}

void one_second_of_a_voice(benchmark::State& state, const char* capture) {
    MachineOptions options;
    if (capture != nullptr) options.audio_capture = capture;
    headless_start(options);
    clock_set_step_per_service_us(0);
    fill_wave();
    card_running();
    upload(0, wave, sizeof wave);
    start_looping_voice(0, sizeof wave);
    double seconds = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        clock_advance_us(1000000);
        sound_cards_catch_up();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // Each iteration is one second of sound: its time is the share of a core.
    state.counters["core_share_percent"] = 100.0 * seconds / double(state.iterations());
    machine_stop();
}

void BM_OneVoicePlayingOneSecond(benchmark::State& state) { one_second_of_a_voice(state, nullptr); }
BENCHMARK(BM_OneVoicePlayingOneSecond)->Unit(benchmark::kMillisecond);

// With the output converted and written out, as with an audio device or a capture.
void BM_OneVoicePlayingOneSecondIntoACapture(benchmark::State& state) { one_second_of_a_voice(state, "/dev/null"); }
BENCHMARK(BM_OneVoicePlayingOneSecondIntoACapture)->Unit(benchmark::kMillisecond);

// A port read is a service point: with the cards in the machine and a note
// playing, one that finds nothing due must stay cheap.
void BM_ServicePointWhileANotePlays(benchmark::State& state) {
    headless_start();
    clock_set_step_per_service_us(0);
    fill_wave();
    card_running();
    upload(0, wave, sizeof wave);
    start_looping_voice(0, sizeof wave);
    for (auto _ : state) benchmark::DoNotOptimize(port_in8(0x300));
    machine_stop();
}
BENCHMARK(BM_ServicePointWhileANotePlays);

void BM_UploadOneMegabyte(benchmark::State& state) {
    headless_start();
    clock_set_step_per_service_us(0);
    card_running();
    static uint8_t megabyte[1 << 20];
    for (uint32_t i = 0; i < sizeof megabyte; ++i) megabyte[i] = uint8_t(i * 13);
    for (auto _ : state) upload(0, megabyte, sizeof megabyte);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof megabyte));
    machine_stop();
}
BENCHMARK(BM_UploadOneMegabyte)->Unit(benchmark::kMillisecond);

// The audio device is opened at the cards' first sound: a short note, then
// whether a device is there.
bool device_opened_by_a_note() {
    start_looping_voice(0, sizeof wave);
    uint64_t until = clock_now_us() + 200000;
    while (!audio_output_is_open() && clock_now_us() < until) service_wait_until_us(clock_now_us() + 1000);
    stop_voice();
    return audio_output_is_open();
}

// Port write to the first frame of the note taken by the audio device, on
// the real clock with the program's play loop polling. The device's own
// period follows before the sound leaves it.
void BM_NoteStartLatency(benchmark::State& state) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    machine_start(options);
    fill_wave();
    card_running();
    upload(0, wave, sizeof wave);
    if (!device_opened_by_a_note()) {
        state.SkipWithError("no audio device (try SDL_AUDIODRIVER=dummy)");
        machine_stop();
        return;
    }
    const AudioRing& ring = audio_output_ring();
    double worst_ms = 0;
    double total_ms = 0;
    int lost_starts = 0;  // notes whose first frame was pushed out unplayed
    for (auto _ : state) {
        stop_voice();
        // A pause between notes, as between two key presses.
        service_wait_until_us(clock_now_us() + 30000 + uint64_t(state.iterations()) % 7 * 1000);
        uint64_t before = clock_now_us();
        start_looping_voice(0, sizeof wave);
        uint64_t first_frame = ring.queued();  // the note's first frame comes next
        while (ring.played() + ring.dropped() <= first_frame) {
            port_out8(P + 0x103, 0x80);
            port_in8(P + 0x105);  // the play loop's poll of the voice
            service_wait_until_us(clock_now_us() + 100);  // looks often, so the figure is not coarser than the wait
        }
        double ms = double(clock_now_us() - before) / 1000.0;
        if (ring.played() <= first_frame) ++lost_starts;
        state.SetIterationTime(ms / 1000.0);
        worst_ms = std::max(worst_ms, ms);
        total_ms += ms;
    }
    double period_ms = audio_output_device_period_frames() * 1000.0 / OUTPUT_RATE;
    state.counters["mean_ms"] = total_ms / double(state.iterations());
    state.counters["worst_ms"] = worst_ms;
    state.counters["device_period_ms"] = period_ms;
    state.counters["worst_plus_period_ms"] = worst_ms + period_ms;
    state.counters["lost_starts"] = lost_starts;
    state.counters["underruns"] = double(ring.underruns());
    state.counters["ring_cap_ms"] = ring.capacity_frames() * 1000.0 / OUTPUT_RATE;
    state.SetLabel(audio_output_driver_name());
    machine_stop();
}
BENCHMARK(BM_NoteStartLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// A note held for three seconds while the play loop polls: the device must
// never run dry.
void BM_HeldNoteUnderruns(benchmark::State& state) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    machine_start(options);
    fill_wave();
    card_running();
    upload(0, wave, sizeof wave);
    if (!device_opened_by_a_note()) {
        state.SkipWithError("no audio device (try SDL_AUDIODRIVER=dummy)");
        machine_stop();
        return;
    }
    const AudioRing& ring = audio_output_ring();
    uint64_t underruns = 0;
    double device_rate = 0;  // frames a second the device took from the ring
    double demand_rate = 0;  // frames a second it asked for: its real clock
    for (auto _ : state) {
        start_looping_voice(0, sizeof wave);
        // Once the device has started on the note, count from there.
        uint64_t first_frame = ring.queued();
        while (ring.played() <= first_frame) service_idle();
        uint64_t before = ring.underruns();
        uint64_t played_before = ring.played();
        uint64_t requested_before = ring.requested();
        uint64_t end = clock_now_us() + 3000000;
        while (clock_now_us() < end) {
            port_out8(P + 0x103, 0x80);
            port_in8(P + 0x105);
            service_idle();
        }
        underruns += ring.underruns() - before;
        device_rate = double(ring.played() - played_before) / 3.0;
        demand_rate = double(ring.requested() - requested_before) / 3.0;
        stop_voice();
    }
    state.counters["underruns_while_playing"] = double(underruns);
    state.counters["device_frames_per_second"] = device_rate;
    state.counters["device_demand_per_second"] = demand_rate;
    state.SetLabel(audio_output_driver_name());
    machine_stop();
}
BENCHMARK(BM_HeldNoteUnderruns)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    install_host_machine();
    return run_benchmarks(argc, argv);
}
