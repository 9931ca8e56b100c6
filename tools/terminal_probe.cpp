// A small program on the platform's terminal front-end, for trying a
// terminal by hand and for the end-to-end tests: it draws a screen, shows the
// BIOS code of every key it gets, and quits on "q" (status 0) or "e"
// (status 1); "k" (abort) and "s" (a bad memory access) make it crash. With the argument "line" it
// first reads one key in line mode; with "50" it shows 80 x 50.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/host/host_machine.h"

namespace {

constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr int FIRST_KEY_ROW = 6;
constexpr int KEY_ROWS = 17;

void poke_cell(int column, int row, uint8_t character, uint8_t attribute) {
    uint32_t address = TEXT_MEMORY + static_cast<uint32_t>(((row - 1) * 80 + (column - 1)) * 2);
    mem_write8(address, character);
    mem_write8(address + 1, attribute);
}

// Straight into text memory: the console would scroll after the last cell.
void write_at(int column, int row, uint8_t attribute, const std::string& text) {
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i) {
        poke_cell(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attribute);
    }
}

// Character 0xDB becomes a checkerboard of 4 x 4 blocks, drawn as Braille.
void redefine_block_glyph() {
    port_out8(0x3C4, 2), port_out8(0x3C5, 0x04);
    port_out8(0x3C4, 4), port_out8(0x3C5, 0x07);
    port_out8(0x3CE, 4), port_out8(0x3CF, 0x02);
    port_out8(0x3CE, 5), port_out8(0x3CF, 0x00);
    port_out8(0x3CE, 6), port_out8(0x3CF, 0x04);
    for (int line = 0; line < 16; ++line) mem_write8(0xA0000 + 0xDB * 32 + line, (line / 4) % 2 ? 0x0F : 0xF0);
    port_out8(0x3C4, 2), port_out8(0x3C5, 0x03);
    port_out8(0x3C4, 4), port_out8(0x3C5, 0x02);
    port_out8(0x3CE, 4), port_out8(0x3CF, 0x00);
    port_out8(0x3CE, 5), port_out8(0x3CF, 0x10);
    port_out8(0x3CE, 6), port_out8(0x3CF, 0x0E);
}

void draw_screen() {
    console_set_attribute(0x17);
    console_clear_screen();
    write_at(1, 1, 0x1E, " Terminal probe                                                                 ");
    write_at(2, 2, 0x17, "Keys: q quits, e quits with status 1, k and s crash.  PID " + std::to_string(getpid()));
    // Every control code as its glyph: none of them may reach the terminal raw.
    write_at(2, 3, 0x17, "Glyphs:");
    for (int code = 0; code < 32; ++code) poke_cell(10 + code, 3, static_cast<uint8_t>(code), 0x1F);
    poke_cell(43, 3, 0x7F, 0x1F);
    for (int code = 0; code < 16; ++code) poke_cell(46 + code, 3, static_cast<uint8_t>(0xB0 + code), 0x1F);
    write_at(2, 4, 0x17, "Colours:");
    for (int colour = 0; colour < 16; ++colour) poke_cell(11 + colour * 2, 4, '#', static_cast<uint8_t>(colour));
    write_at(45, 4, 0x17, "Redefined:");
    redefine_block_glyph();
    poke_cell(56, 4, 0xDB, 0x1F);
    write_at(1, 25, 0x70, " Status: waiting for keys                                                       ");
}

void show_key(int count, uint16_t code) {
    char line[40];
    std::snprintf(line, sizeof line, "KEY %04X  (#%d)   ", code, count);
    int row = FIRST_KEY_ROW + (count - 1) % KEY_ROWS;
    write_at(3, row, 0x1F, line);
    write_at(3, FIRST_KEY_ROW + count % KEY_ROWS, 0x17, "                    ");
    std::snprintf(line, sizeof line, " Status: %d keys, last %04X ", count, code);
    write_at(1, 25, 0x70, line);
    video_normal_cursor();
    console_goto(23, row);  // the cursor shows after the last key
}

// A real memory fault, at an address the compiler cannot see through.
volatile uintptr_t bad_address = 64;
void write_to_bad_address() { *reinterpret_cast<volatile int*>(bad_address) = 1; }

}  // namespace

int main(int argc, char** argv) {
    install_host_machine();
    MachineOptions options;
    options.audio = false;
    options.gus = false;
    options.sb = false;
    bool show_help = false;
    std::string error;
    if (!machine_parse_options(argc, argv, options, show_help, error)) {
        std::fprintf(stderr, "terminal_probe: %s\n", error.c_str());
        return 1;
    }
    machine_start(options);
    if (argc > 1 && std::string(argv[1]) == "50") {
        video_set_mode(VIDEO_MODE_80x25);
        video_load_8x8_font();
    } else {
        video_set_mode(VIDEO_MODE_80x25);
    }
    if (argc > 1 && std::string(argv[1]) == "line") {
        // Line mode first: one key without echo, as the configuration
        // dialogue reads its answers.
        console_print("Press a key: ");
        int character = console_getch();
        if (character == 0) {
            console_print("got 00 %02X\n", console_getch());  // an extended key: its scan code follows
        } else {
            console_print("got %02X\n", character);
        }
    }
    console_switch_to_direct_video();
    draw_screen();
    video_hide_cursor();  // until the first key
    int count = 0;
    while (true) {
        uint16_t code = bios_read_key();
        show_key(++count, code);
        if (code == 0x1071) program_exit(0);
        if (code == 0x1265) program_exit(1);
        if (code == 0x256B) std::abort();
        if (code == 0x1F73) write_to_bad_address();
    }
}
