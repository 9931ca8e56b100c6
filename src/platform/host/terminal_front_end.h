// The terminal front-end: shows the text screen on the controlling terminal
// and turns the keys typed there into BIOS key codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/renderer.h"

// The colours the terminal shows: 24-bit when COLORTERM announces it
// ("truecolor" or "24bit") or the terminal's terminfo description has the
// RGB or Tc flag; xterm's 256 when TERM names a 256-colour terminal or the
// description says 256 colours; the 16 classic colours otherwise.
// `terminfo_places` are the folders to look for the description in.
ColourMode terminal_colour_mode(const char* colorterm, const char* term = nullptr,
                                const std::vector<std::string>& terminfo_places = {});

// The line-drawing set of the terminal `term` (smacs, rmacs, acsc and enacs
// of its terminfo description); with no description, the VT100's special
// graphics for a terminal of that family; else none.
LineDrawing terminal_line_drawing(const char* term, const std::vector<std::string>& terminfo_places);

// What asks the terminal to resize its text area to `rows` x `columns`
// (xterm's window-size request, CSI 8 ; rows ; columns t), or nothing when
// the terminal is not known to take it: xterm and the terminals that call
// themselves xterm do; under tmux or screen (`in_multiplexer`) the size is
// the multiplexer's.
std::string window_size_request(const char* term, bool in_multiplexer, int rows, int columns);

// The text screen as the VGA displays it now: the cells from the display
// start, the 16 colours through the attribute palette and the DAC, each
// character's glyph (Braille for one the program redefined), the cursor.
void capture_screen_image(ScreenImage& image);

// A DAC component (6 bits) as 8 bits.
inline uint8_t dac_to_8_bits(uint8_t value) {
    value &= 0x3F;
    return static_cast<uint8_t>(value << 2 | value >> 4);
}
