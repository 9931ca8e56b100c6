// The headless machine: no terminal, keys typed by the test (or, from the
// command line, read from standard input), the screen read from text memory.
#include "platform/headless.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/frontend.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

namespace {

constexpr int COLUMNS = 80;
constexpr uint32_t TEXT_SIZE = 0x8000;

class HeadlessFrontEnd : public FrontEndDevice {
public:
    // host_io: a run from the shell; standard input and output are the line
    // console, and after the switch to direct video the typed bytes are keys.
    explicit HeadlessFrontEnd(bool host_io) : host_io_(host_io) {}

    int line_getch() override {
        if (host_io_) {
            unsigned char byte = 0;
            ssize_t n;
            do {
                n = ::read(STDIN_FILENO, &byte, 1);
            } while (n < 0 && errno == EINTR);
            return n == 1 ? byte : -1;
        }
        if (input_position_ >= input_.size()) return -1;
        return uint8_t(input_[input_position_++]);
    }

    void line_write(const char* bytes, uint32_t count) override {
        output_.append(bytes, count);
        if (host_io_) std::fwrite(bytes, 1, count, stdout);
    }

    void line_flush() override {
        if (host_io_) std::fflush(stdout);
    }

    bool enter_direct_video() override { return true; }

    bool pump_input(uint64_t timeout_us) override {
        bool came = push_due_keys();
        if (host_io_ && console_is_direct_video() && !stdin_ended_) {
            came = read_host_keys(came ? 0 : timeout_us) || came;
        } else if (!came && timeout_us > 0 && !clock_is_virtual()) {
            sleep_us(timeout_us);
            came = push_due_keys();
        }
        return came;
    }

    void present() override { ++presents_; }
    void restore() override { line_flush(); }
    void beep() override { ++beeps_; }

    void set_input(const std::string& bytes) {
        input_ = bytes;
        input_position_ = 0;
    }
    const std::string& output() const { return output_; }
    void clear_output() { output_.clear(); }
    void schedule(uint64_t at_us, uint16_t code) { scheduled_.emplace(at_us, code); }
    uint64_t next_key_time() const { return scheduled_.empty() ? UINT64_MAX : scheduled_.begin()->first; }
    bool more_keys_may_come() const { return !scheduled_.empty() || (host_io_ && !stdin_ended_); }
    int beeps() const { return beeps_; }
    int presents() const { return presents_; }

private:
    bool push_due_keys() {
        bool pushed = false;
        uint64_t now = clock_now_us();
        while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
            keyboard_push(scheduled_.begin()->second);
            scheduled_.erase(scheduled_.begin());
            pushed = true;
        }
        return pushed;
    }

    bool read_host_keys(uint64_t timeout_us) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, int(timeout_us / 1000)) <= 0) return false;
        unsigned char bytes[64];
        ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            stdin_ended_ = true;
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) keyboard_push(bios_code_for_char(bytes[i] == '\n' ? '\r' : bytes[i]));
        return true;
    }

    static void sleep_us(uint64_t us) {
        timespec t{time_t(us / 1000000), long(us % 1000000) * 1000};
        while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }

    bool host_io_;
    std::string input_;
    size_t input_position_ = 0;
    std::string output_;
    std::multimap<uint64_t, uint16_t> scheduled_;
    bool stdin_ended_ = false;
    int beeps_ = 0;
    int presents_ = 0;
};

bool next_front_end_is_for_tests = false;

HeadlessFrontEnd* headless() { return dynamic_cast<HeadlessFrontEnd*>(&front_end()); }

// Scan codes of the US layout for the printable ASCII characters 0x20-0x7E.
constexpr uint8_t SCAN_OF_PRINTABLE[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint16_t cell_index(int column, int row) {
    return uint16_t(vga_display_start() + (row - 1) * COLUMNS + (column - 1));
}

}  // namespace

std::unique_ptr<FrontEndDevice> make_headless_front_end() {
    bool for_tests = next_front_end_is_for_tests;
    next_front_end_is_for_tests = false;
    return std::make_unique<HeadlessFrontEnd>(!for_tests);
}

void headless_start(MachineOptions options) {
    options.front_end = FrontEnd::headless;
    options.virtual_clock = true;
    next_front_end_is_for_tests = true;
    machine_start(options);
    machine_mark_started_by_test();
    clock_set_step_per_service_us(1000);
}

uint16_t bios_code_for_char(uint8_t character) {
    switch (character) {
        case '\r': return 0x1C0D;
        case '\n': return 0x1C0A;  // Ctrl-Enter
        case 0x1B: return 0x011B;
        case '\b': return 0x0E08;
        case '\t': return 0x0F09;
        case 0x7F: return 0x0E7F;  // Ctrl-Backspace
        case 0x00: return 0x0300;  // Ctrl-@
        case 0x1C: return 0x2B1C;
        case 0x1D: return 0x1B1D;
        case 0x1E: return 0x071E;
        case 0x1F: return 0x0C1F;
        default: break;
    }
    if (character >= 0x01 && character <= 0x1A)  // Ctrl-A to Ctrl-Z
        return uint16_t((SCAN_OF_PRINTABLE['a' + character - 1 - 0x20] << 8) | character);
    if (character >= 0x20 && character <= 0x7E) return uint16_t((SCAN_OF_PRINTABLE[character - 0x20] << 8) | character);
    return character;  // no key of its own: an Alt+keypad code
}

void headless_type(const char* text) {
    for (; *text != '\0'; ++text) keyboard_push(bios_code_for_char(uint8_t(*text)));
}

void headless_key(uint16_t bios_code) { keyboard_push(bios_code); }

void headless_key_at(uint64_t time_us, uint16_t bios_code) {
    if (HeadlessFrontEnd* h = headless()) h->schedule(time_us, bios_code);
}

void headless_set_line_input(const std::string& bytes) {
    if (HeadlessFrontEnd* h = headless()) h->set_input(bytes);
}

std::string headless_line_output() {
    HeadlessFrontEnd* h = headless();
    return h ? h->output() : std::string();
}

void headless_clear_line_output() {
    if (HeadlessFrontEnd* h = headless()) h->clear_output();
}

int headless_beep_count() {
    HeadlessFrontEnd* h = headless();
    return h ? h->beeps() : 0;
}

int headless_present_count() {
    HeadlessFrontEnd* h = headless();
    return h ? h->presents() : 0;
}

uint64_t headless_next_key_time_us() {
    HeadlessFrontEnd* h = headless();
    return h ? h->next_key_time() : UINT64_MAX;
}

bool headless_more_keys_may_come() {
    HeadlessFrontEnd* h = headless();
    return h != nullptr && h->more_keys_may_come();
}

std::string screen_row_text(int row) {
    std::string text(COLUMNS, ' ');
    if (row < 1 || row > 50) return text;
    for (int c = 1; c <= COLUMNS; ++c) text[size_t(c - 1)] = char(screen_char(c, row));
    return text;
}

uint8_t screen_char(int column, int row) {
    if (column < 1 || column > COLUMNS || row < 1 || row > 50) return 0;
    return vga_text_memory()[(uint32_t(cell_index(column, row)) * 2) % TEXT_SIZE];
}

uint8_t screen_attribute(int column, int row) {
    if (column < 1 || column > COLUMNS || row < 1 || row > 50) return 0;
    return vga_text_memory()[(uint32_t(cell_index(column, row)) * 2 + 1) % TEXT_SIZE];
}
