// The status line on row 25 of the main screen: prompts, progress and
// refusals, in light green. Messages may come in two steps that read as one
// line.
#pragma once
#include <cstdint>

constexpr int STATUS_MESSAGE_SIZE = 80;  // 79 characters and the terminating NUL
constexpr int STATUS_ROW = 25;

// Callers format their text into status_message, then call show_status.
// The buffer keeps its text after it has been shown.
extern char status_message[STATUS_MESSAGE_SIZE];
extern uint8_t status_shown;   // 1 while a message stands on row 25
extern uint8_t status_column;  // the cursor just behind the last shown message
extern uint8_t status_row;

// printf-style into status_message, cut to 79 characters.
void format_status(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows status_message. new_message 1 starts at column 1 of a blanked
// row 25; 0 continues behind the previous message. The text never reaches
// column 80, so the screen never scrolls; control codes show as glyphs.
void show_status(uint8_t new_message);

// Blanks row 25 and marks the status line free; cursor at column 1, row 25.
void clear_status_line();

// Blanks `count` cells from the cursor onward (character 0, attribute 0),
// straight in text memory; the cursor and the attribute do not move.
void clear_cells(int count);

// Where status reports go instead of row 25 (the batch ripper prints them).
// nullptr, the default, draws them on the screen.
using StatusSink = void (*)(const char* text, uint8_t new_message);
void set_status_sink(StatusSink sink);

// Back to the state at program start (tests start clean).
void reset_status_line();
