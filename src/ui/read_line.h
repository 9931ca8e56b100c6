// Line input from the console, DOS buffered-input style.
#pragma once
#include <cstdint>

// Offsets in a read_line buffer.
constexpr int READ_LINE_SIZE = 0;   // byte 0: the buffer size m (text and NUL), 1-255
constexpr int READ_LINE_COUNT = 1;  // byte 1: the number of characters read
constexpr int READ_LINE_TEXT = 2;   // the text from byte 2, NUL-terminated

// Reads at most m - 1 characters until Enter. Backspace and Left remove the
// last character; other extended keys are ignored; every other code
// (Escape and control codes included) is stored and echoed as its glyph.
// On the screen the echo goes at the cursor in the current attribute; in
// line mode (before the screen exists) the characters come from standard
// input, which shows its own echo, so nothing is echoed. The buffer needs
// m + 2 bytes.
void read_line(uint8_t* buffer);
inline void read_line(char* buffer) { read_line(reinterpret_cast<uint8_t*>(buffer)); }
