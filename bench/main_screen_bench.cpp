// What one key costs on the main screen: a cursor move through the list
// (two list lines and the info panel drawn again) measured as the bytes the
// terminal renderer sends for it, and the time of the key's whole redraw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "modules/sample_table.h"
#include "platform/dos/console.h"
#include "platform/headless.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal_front_end.h"
#include "shell/command_loop.h"
#include "ui/screen.h"
#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"
#include "run_benchmarks.h"

namespace {

void start_screen_with_samples(int count) {
    headless_start();
    console_switch_to_direct_video();
    SampleTable = nullptr;
    sample_buffer = nullptr;
    allocate_tables();
    sample_count = uint16_t(count);
    for (int i = 0; i < count; ++i) {
        SampleEntry& entry = SampleTable[i];
        std::snprintf(entry.name, sizeof entry.name, "Sample number %02d", i % 100);
        std::snprintf(entry.file_name, sizeof entry.file_name, "SONG%02d", i % 100);
        entry.length = 1000 + 37 * uint32_t(i);
        entry.file_offset = 1084 + 1000 * uint32_t(i);
        entry.rate = 8363;
        entry.volume = uint8_t(i * 5);
    }
    current_index = 0;
    redraw_screen();
}

// The key as the command loop handles it.
void press(uint16_t key_code) {
    handle_key(key_code);
    update_list();
    draw_side_panel();
}

// Down through the 19 rows of the window and back up, so the window never
// scrolls: every key is a plain move of the highlight.
uint16_t next_move_key(int& step) {
    step = (step + 1) % 36;
    return step < 18 ? KEY_DOWN : KEY_UP;
}

void cursor_move(benchmark::State& state, ColourMode mode) {
    start_screen_with_samples(40);
    Renderer renderer(mode);
    renderer.resize(80, 25);
    ScreenImage image;
    std::string out;
    capture_screen_image(image);
    renderer.render(image, out);
    int step = -1;
    size_t most = 0, total = 0, moves = 0;
    for (auto _ : state) {
        press(next_move_key(step));
        capture_screen_image(image);
        out.clear();
        renderer.render(image, out);
        most = std::max(most, out.size());
        total += out.size();
        ++moves;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_max"] = double(most);
    state.counters["bytes_mean"] = moves ? double(total) / double(moves) : 0;
}

void BM_CursorMoveTerminalBytesClassic(benchmark::State& state) { cursor_move(state, ColourMode::classic16); }
void BM_CursorMoveTerminalBytesTruecolor(benchmark::State& state) { cursor_move(state, ColourMode::truecolor); }

// The program's side alone: the key's action, update_list and the side panel.
void BM_CursorMoveRedraw(benchmark::State& state) {
    start_screen_with_samples(40);
    int step = -1;
    for (auto _ : state) press(next_move_key(step));
}

// A move that scrolls the window: all 19 rows are drawn.
void BM_ScrollingMoveRedraw(benchmark::State& state) {
    start_screen_with_samples(99);
    bool down = true;
    for (auto _ : state) {
        press(down ? KEY_PAGE_DOWN : KEY_PAGE_UP);
        if (current_index >= 98 || current_index <= 0) down = !down;
    }
}

}  // namespace

BENCHMARK(BM_CursorMoveTerminalBytesClassic);
BENCHMARK(BM_CursorMoveTerminalBytesTruecolor);
BENCHMARK(BM_CursorMoveRedraw);
BENCHMARK(BM_ScrollingMoveRedraw);

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    return run_benchmarks(argc, argv);
}
