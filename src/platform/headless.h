// The headless machine for tests: no terminal, a virtual clock, keys typed
// into the BIOS buffer, the screen read straight from text memory.
#pragma once
#include <cstdint>
#include <string>

#include "platform/machine.h"

// program_exit on a headless machine throws this instead of ending the process
// (after running the exit actions).
struct ProgramExit {
    int status;
};
// A blocking keyboard read on a headless machine with nothing left to read
// throws this, so a test that runs out of keys fails instead of hanging.
struct HeadlessInputExhausted {};

// Starts (or restarts) a clean headless machine: memory zeroed, far heap
// empty, keyboard empty, video mode 3 in line-mode console, exit actions
// cleared, virtual clock at 0 stepping 1 ms per service point.
void headless_start(MachineOptions options = {});

// Keys: each ASCII character of `text` becomes its BIOS code (scan code of
// the US layout and the character); "\r" and "\n" are Enter, "\x1b" Esc,
// control codes Ctrl+key.
void headless_type(const char* text);
void headless_key(uint16_t bios_code);
uint16_t bios_code_for_char(uint8_t character);

// Line-mode console (before the switch to direct video).
void headless_set_line_input(const std::string& bytes);  // what standard input holds
std::string headless_line_output();                      // everything printed so far
void headless_clear_line_output();

// The screen as the display shows it (from the CRTC display start).
std::string screen_row_text(int row);  // 80 code page 437 bytes of row 1-50
uint8_t screen_char(int column, int row);
uint8_t screen_attribute(int column, int row);

// A key that arrives when the clock reaches `time_us` (a play loop that runs
// until a key is waiting, for example).
void headless_key_at(uint64_t time_us, uint16_t bios_code);
// What the front-end saw: bells rung, screens presented.
int headless_beep_count();
int headless_present_count();
