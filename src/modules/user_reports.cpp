#include "modules/user_reports.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

char status_message[STATUS_MESSAGE_SIZE] = {};

namespace {

StatusSink status_sink = nullptr;
const ReportScreen* report_screen = nullptr;

// The installed receiver. A program built without one would lose every
// report without a word: it stops at the first instead.
const ReportScreen& receiver() {
    if (report_screen == nullptr) {
        const char message[] = "wavepick: a report came before its receiver was installed\n";
        ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        std::abort();
    }
    return *report_screen;
}

}  // namespace

const ReportScreen NO_SCREEN_REPORTS = {nullptr, nullptr, nullptr, nullptr};

void format_status(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(status_message, sizeof status_message, format, arguments);
    va_end(arguments);
}

void show_status(uint8_t new_message) {
    // The buffer may have been filled by hand: never read past its end.
    status_message[STATUS_MESSAGE_SIZE - 1] = 0;
    const ReportScreen& screen = receiver();
    if (status_sink != nullptr) {
        status_sink(status_message, new_message);
        return;
    }
    if (screen.show_status != nullptr) screen.show_status(new_message);
}

void clear_status_line() {
    const ReportScreen& screen = receiver();
    if (screen.clear_status_line != nullptr) screen.clear_status_line();
}

void set_status_sink(StatusSink sink) { status_sink = sink; }

uint16_t show_notice(const char* text, uint8_t colour) {
    const ReportScreen& screen = receiver();
    return screen.show_notice != nullptr ? screen.show_notice(text, colour) : 0;
}

void mark_list_for_redraw() {
    const ReportScreen& screen = receiver();
    if (screen.mark_list_for_redraw != nullptr) screen.mark_list_for_redraw();
}

void set_report_screen(const ReportScreen* screen) { report_screen = screen; }
