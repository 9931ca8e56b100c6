// What the terminal renderer writes and how long it takes: moving the list
// highlight, a full repaint, and the whole of a present (reading the VGA and
// drawing) on a machine. "bytes" is the output of one render.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "fixtures/renderer_screens.h"
#include "platform/headless.h"
#include "platform/dos/memory.h"
#include "platform/host/renderer.h"
#include "platform/host/terminal_front_end.h"
#include "platform/devices/vga.h"
#include "platform/host/host_machine.h"
#include "run_benchmarks.h"

namespace {

void highlight_move(benchmark::State& state, ColourMode mode) {
    Renderer renderer(mode);
    renderer.resize(80, 25);
    ScreenImage image = main_screen();
    std::string out;
    renderer.render(image, out);
    int row = 2;
    size_t bytes = 0;
    for (auto _ : state) {
        // The highlight steps down the 20 list rows and wraps to the top.
        int next = row == 21 ? 2 : row + 1;
        set_attribute(image, LIST_COLUMN, row, LIST_WIDTH, 0x17);
        set_attribute(image, LIST_COLUMN, next, LIST_WIDTH, 0x70);
        row = next;
        out.clear();
        renderer.render(image, out);
        bytes = std::max(bytes, out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void full_repaint(benchmark::State& state, ColourMode mode, const ScreenImage& image,
                  TextEncoding encoding = TextEncoding::utf8, LineDrawing line_drawing = {}) {
    Renderer renderer(mode, encoding, std::move(line_drawing));
    std::string out;
    for (auto _ : state) {
        renderer.resize(80, 25);  // forgets what the terminal shows
        out.clear();
        renderer.render(image, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

// The worst case: every cell differs from its left neighbour in foreground,
// background and blink, with a three-byte glyph.
ScreenImage every_cell_different() {
    ScreenImage image = blank_image(25);
    for (size_t i = 0; i < image.cells.size(); ++i) {
        uint8_t attribute = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
        if (i % 2) attribute ^= 0xFF;
        image.cells[i] = static_cast<uint16_t>(attribute << 8 | 0xC5);
    }
    return image;
}

void BM_HighlightMoveClassic(benchmark::State& state) { highlight_move(state, ColourMode::classic16); }
void BM_HighlightMoveTruecolor(benchmark::State& state) { highlight_move(state, ColourMode::truecolor); }
void BM_FullRepaintClassic(benchmark::State& state) { full_repaint(state, ColourMode::classic16, main_screen()); }
void BM_FullRepaintTruecolor(benchmark::State& state) { full_repaint(state, ColourMode::truecolor, main_screen()); }
void BM_FullRepaintClassicWorstCase(benchmark::State& state) {
    full_repaint(state, ColourMode::classic16, every_cell_different());
}
// A terminal that is not UTF-8: the frame through the VT100's line-drawing
// set, each glyph looked up in code page 437 first.
void BM_FullRepaintAsciiLineDrawing(benchmark::State& state) {
    full_repaint(state, ColourMode::classic16, main_screen(), TextEncoding::ascii, vt100_line_drawing());
}

// A present on the machine: read text memory, palette, DAC and font, and
// draw the change. This is the time between a service point deciding to
// present and the bytes being ready for the terminal.
void BM_PresentHighlightMove(benchmark::State& state) {
    headless_start();
    video_set_mode(VIDEO_MODE_80x25);
    ScreenImage image;
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    std::string out;
    capture_screen_image(image);
    renderer.render(image, out);
    int row = 2;
    for (auto _ : state) {
        int next = row == 21 ? 2 : row + 1;
        for (int column = 1; column < 50; ++column) {
            mem_write8(0xB8000 + static_cast<uint32_t>((row * 80 + column) * 2 + 1), 0x17);
            mem_write8(0xB8000 + static_cast<uint32_t>((next * 80 + column) * 2 + 1), 0x70);
        }
        row = next;
        capture_screen_image(image);
        out.clear();
        renderer.render(image, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

}  // namespace

BENCHMARK(BM_HighlightMoveClassic);
BENCHMARK(BM_HighlightMoveTruecolor);
BENCHMARK(BM_FullRepaintClassic);
BENCHMARK(BM_FullRepaintTruecolor);
BENCHMARK(BM_FullRepaintClassicWorstCase);
BENCHMARK(BM_FullRepaintAsciiLineDrawing);
BENCHMARK(BM_PresentHighlightMove);

int main(int argc, char** argv) {
    install_host_machine();
    return run_benchmarks(argc, argv);
}
