// The BIOS type-ahead buffer and the DOS console's character input on it.
#include "platform/dos/keyboard.h"

#include "platform/devices/clock.h"
#include "platform/dos/console.h"
#include "platform/frontend.h"
#include "platform/internal.h"
#include "platform/devices/service.h"
#include "platform/devices/vga.h"

namespace {

// 16 slots with one always free, as the BIOS keeps it: 15 keys.
constexpr int SLOTS = 16;
uint16_t buffer[SLOTS];
int head = 0;
int tail = 0;

int pushed_back = -1;        // console_ungetch's character
int extended_scan_code = -1;  // second half of an extended key
int line_end_reads = 0;       // consecutive reads at the end of line input

// Input that ran dry gives this many empty lines before the run is ended (a
// program that insists on an answer would otherwise loop for ever).
constexpr int LINE_END_READS_ALLOWED = 64;

// A poll with nothing waiting sleeps only when the program did nothing else
// since its last poll: no other service point, nothing drawn, hardly any time
// spent. A loop that works between polls (an animation, a play loop drawing
// its scope, the credits roll's retrace waits) keeps its own pace.
constexpr uint64_t TIGHT_POLL_US = 2000;
struct LastPoll {
    uint64_t service_points = 0;
    uint64_t screen_changes = 0;
    uint64_t time_us = 0;
    bool valid = false;
};
LastPoll last_poll;

bool polling_tightly() {
    bool tight = last_poll.valid && service_point_count() - last_poll.service_points <= 1 &&
                 vga_change_count() == last_poll.screen_changes &&
                 (clock_is_virtual() || clock_now_us() - last_poll.time_us < TIGHT_POLL_US);
    return tight;
}

void remember_poll() {
    last_poll.service_points = service_point_count();
    last_poll.screen_changes = vga_change_count();
    last_poll.time_us = clock_now_us();
    last_poll.valid = true;
}

bool buffer_empty() { return head == tail; }

uint16_t buffer_take() {
    uint16_t code = buffer[head];
    head = (head + 1) % SLOTS;
    return code;
}

int line_mode_getch() {
    front_end().line_flush();
    int c = front_end().line_getch();
    if (c < 0) {
        // End of input: an Enter, so line input finishes instead of waiting forever.
        if (++line_end_reads > LINE_END_READS_ALLOWED) machine_input_exhausted();
        return '\r';
    }
    line_end_reads = 0;
    return c == '\n' ? '\r' : c;
}

}  // namespace

void keyboard_reset() {
    head = tail = 0;
    pushed_back = -1;
    extended_scan_code = -1;
    line_end_reads = 0;
    last_poll = LastPoll{};
}

bool keyboard_push(uint16_t bios_code) {
    int next = (tail + 1) % SLOTS;
    if (next == head) return false;
    buffer[tail] = bios_code;
    tail = next;
    return true;
}

void keyboard_clear() { head = tail = 0; }

bool bios_key_waiting() {
    bool tight = polling_tightly();
    service();
    if (buffer_empty() && tight) service_idle();
    remember_poll();
    return !buffer_empty();
}

uint16_t bios_read_key() {
    service();
    while (buffer_empty()) {
        if (machine_is_headless() && !headless_more_keys_may_come()) machine_input_exhausted();
        service_idle();
    }
    return buffer_take();
}

int console_getch() {
    if (pushed_back >= 0) {
        int c = pushed_back;
        pushed_back = -1;
        return c;
    }
    if (extended_scan_code >= 0) {
        int c = extended_scan_code;
        extended_scan_code = -1;
        return c;
    }
    if (!console_is_direct_video()) return line_mode_getch();
    uint16_t code = bios_read_key();
    uint8_t character = uint8_t(code & 0xFF);
    if (character == 0) {
        extended_scan_code = code >> 8;
        return 0;
    }
    return character;
}

void console_ungetch(int character) { pushed_back = character & 0xFF; }

bool console_key_waiting() {
    if (pushed_back >= 0 || extended_scan_code >= 0) return true;
    return bios_key_waiting();
}
