// What reading and saving tell the user while they work, and the mark they
// leave when the sample list must be drawn again, without knowing who shows
// them. Every program installs their receiver in main, before anything is
// read: the main screen (the status line on row 25, the notice box, the
// list's redraw mark), or NO_SCREEN_REPORTS in a program without it (the
// batch ripper, which takes the status reports through a sink instead). A
// report before that stops the program with a message.
#pragma once
#include <cstdint>

constexpr int STATUS_MESSAGE_SIZE = 80;  // 79 characters and the terminating NUL

// Callers format their text into status_message, then call show_status.
// The buffer keeps its text after it has been shown.
extern char status_message[STATUS_MESSAGE_SIZE];

// printf-style into status_message, cut to 79 characters.
void format_status(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows status_message: to the sink when one is set, else on the screen.
// new_message 1 starts a message; 0 continues behind the previous one.
void show_status(uint8_t new_message);

// Takes the last message off the screen.
void clear_status_line();

// Where status reports go instead of the screen (the batch ripper prints
// them). nullptr, the default, gives them to the screen.
using StatusSink = void (*)(const char* text, uint8_t new_message);
void set_status_sink(StatusSink sink);

// A notice the user acknowledges with a key; returns the key's code.
uint16_t show_notice(const char* text, uint8_t colour);

// The sample list or the info panel shows what has changed: the next update
// draws them in full.
void mark_list_for_redraw();

// The screen's side of the reports. Any function may be null.
struct ReportScreen {
    void (*show_status)(uint8_t new_message);  // status_message onto the status line
    void (*clear_status_line)();
    uint16_t (*show_notice)(const char* text, uint8_t colour);
    void (*mark_list_for_redraw)();
};
// The receiver of the reports from now on.
void set_report_screen(const ReportScreen* screen);
// The receiver of a program without a screen: reports to the screen go
// nowhere, notices are answered with 0.
extern const ReportScreen NO_SCREEN_REPORTS;
