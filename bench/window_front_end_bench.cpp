// The window front-end's figures on a real X server (the one in DISPLAY, or
// an Xvfb of its own): a whole frame drawn and presented at twice the VGA's
// size, the share of a core the program takes while it waits on the main
// screen, and the time from a key press to the frame that shows its effect.
// Run: build/bench/window_front_end_bench [idle seconds, default 10]
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/x_display.h"
#include "modules/sample_table.h"
#include "platform/devices/clock.h"
#include "platform/dos/console.h"
#include "platform/frontend.h"
#include "platform/dos/keyboard.h"
#include "platform/machine.h"
#include "platform/dos/memory.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/devices/vga.h"
#include "platform/host/vga_frame.h"
#include "platform/host/window_front_end.h"
#include "shell/command_loop.h"
#include "ui/screen.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"

namespace {

double seconds_of(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void push_key(SDL_Scancode scancode, const char* text) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = scancode;
    SDL_PushEvent(&down);
    if (text != nullptr) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        std::snprintf(typed.text.text, sizeof typed.text.text, "%s", text);
        SDL_PushEvent(&typed);
    }
}

void full_frames() {
    window_set_size(1440, 800);
    front_end().present();  // the first frame at the new size sets up the display's buffers
    const int frames = 300;
    std::vector<double> times, drawing, presenting;
    for (int i = 0; i < frames; ++i) {
        // A palette change: every row is drawn again.
        port_out8(0x3C8, 1);
        port_out8(0x3C9, uint8_t(i % 64));
        port_out8(0x3C9, 0);
        port_out8(0x3C9, 42);
        double start = seconds_of(CLOCK_MONOTONIC);
        front_end().present();
        times.push_back(1e3 * (seconds_of(CLOCK_MONOTONIC) - start));
        drawing.push_back(window_last_present_times().drawing_ms);
        presenting.push_back(window_last_present_times().presenting_ms);
    }
    auto row = [](const char* what, std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        double sum = 0;
        for (double t : values) sum += t;
        std::printf("| %s | %.3f ms mean, %.3f ms median, %.3f ms worst |\n", what, sum / double(values.size()),
                    values[values.size() / 2], values.back());
    };
    row("whole frame drawn at 2x (1440x800): picture, texture, scaled copy", drawing);
    row("... handed to the X server (SDL_RenderPresent)", presenting);
    row("... both", times);
}

void frame_drawing_alone() {
    VgaFrame frame;
    const int frames = 300;
    double start = seconds_of(CLOCK_MONOTONIC);
    for (int i = 0; i < frames; ++i) {
        frame.invalidate();
        frame.draw(vga_display(), 0);
    }
    double each = (seconds_of(CLOCK_MONOTONIC) - start) / frames;
    std::printf("| whole frame drawn into memory (720x400) | %.3f ms |\n", 1e3 * each);
}

void key_to_pixel() {
    const int keys = 100;
    std::atomic<double> pushed_at{0};
    std::atomic<bool> done{false};
    std::thread typist([&] {
        for (int i = 0; i < keys && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + (i * 37) % 41));
            pushed_at = seconds_of(CLOCK_MONOTONIC);
            push_key(SDL_SCANCODE_X, "x");
        }
    });
    std::vector<double> latencies;
    uint32_t cell = 0;
    while (int(latencies.size()) < keys) {
        // The command loop's way: poll the keyboard, act, poll again.
        if (!bios_key_waiting()) continue;
        bios_read_key();
        mem_write8(0xB8000 + 2 * (24 * 80 + cell % 80), uint8_t('A' + cell % 26));
        ++cell;
        uint64_t presented = window_present_count();
        while (window_present_count() == presented) bios_key_waiting();
        latencies.push_back(seconds_of(CLOCK_MONOTONIC) - pushed_at);
    }
    done = true;
    typist.join();
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double t : latencies) sum += t;
    std::printf("| key to pixel (%d keys) | %.2f ms mean, %.2f ms median, %.2f ms worst |\n", keys, 1e3 * sum / keys,
                1e3 * latencies[keys / 2], 1e3 * latencies.back());
}

void idle_on_the_main_screen(double seconds) {
    std::thread escape([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        push_key(SDL_SCANCODE_ESCAPE, nullptr);
    });
    double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    double wall = seconds_of(CLOCK_MONOTONIC);
    command_loop();
    cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    wall = seconds_of(CLOCK_MONOTONIC) - wall;
    escape.join();
    std::printf("| idle on the main screen (%.0f s) | %.3f%% of one core (%.4f s CPU) |\n", wall, 100.0 * cpu / wall, cpu);
}

}  // namespace

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) seconds = 10.0;
    std::unique_ptr<XvfbServer> server;
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        server = std::make_unique<XvfbServer>(1600, 1000);
        if (!server->started()) {
            std::fprintf(stderr, "no DISPLAY and no Xvfb to start\n");
            return 1;
        }
        setenv("DISPLAY", server->display().c_str(), 1);
    }
    MachineOptions options;
    options.front_end = FrontEnd::window;
    options.audio = false;
    machine_start(options);
    console_switch_to_direct_video();
    allocate_tables();
    sample_count = 20;
    redraw_screen();
    service_present_now();

    SDL_RendererInfo info{};
    SDL_GetRendererInfo(SDL_GetRenderer(SDL_GetWindowFromID(1)), &info);
    std::printf("| window front-end, SDL video driver %s, renderer %s | |\n|---|---|\n", SDL_GetCurrentVideoDriver(),
                info.name != nullptr ? info.name : "?");
    frame_drawing_alone();
    full_frames();
    redraw_screen();
    key_to_pixel();
    redraw_screen();
    idle_on_the_main_screen(seconds);
    machine_stop();
    return 0;
}
