#include "platform/host/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/host_write.h"
#include "platform/frontend.h"
#include "platform/devices/vga.h"
#include "platform/dos/key_decoder.h"
#include "platform/dos/keyboard.h"
#include "platform/host/terminal_signals.h"
#include "platform/host/terminfo.h"

namespace {

constexpr int TEXT_MEMORY_CELLS = 32 * 1024 / 2;

// Alternate screen; save xterm's metaSendsEscape and turn it on, so Alt
// arrives as an ESC prefix and not as a set eighth bit; hide the cursor
// until the program places it; clear.
constexpr const char* ENTER_SEQUENCE = "\x1b[?1049h\x1b[?1036s\x1b[?1036h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// CAN first: it ends any sequence the program was half-way through writing
// when a signal came. Then (after the normal characters, when the terminal
// draws lines from its line-drawing set) colours, cursor, metaSendsEscape,
// main screen. Mouse reports off (they are on while the terminal is too
// short for the screen, for the wheel).
constexpr const char* LEAVE_SEQUENCE = "\x1b[0m\x1b[?25h\x1b[?1006l\x1b[?1000l\x1b[?1036r\x1b[?1049l";
// The Linux console has no alternate screen: leave it clean at least.
constexpr const char* LEAVE_SEQUENCE_LINUX = "\x1b[0m\x1b[?25h\x1b[H\x1b[2J";
constexpr const char* MOUSE_ON = "\x1b[?1000h\x1b[?1006h";
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1000l";
// Rows of the view a turn of the mouse wheel moves.
constexpr int WHEEL_ROWS = 3;

// Ctrl-C and Ctrl-backslash stay keys: the program made Ctrl-Break harmless,
// and it ends only through its own exit. The suspend character (Ctrl-Z)
// stops it as it stops any other program: the terminal sends SIGTSTP, and
// the signal handlers give the terminal back and take it again.
void signals_from_suspend_only(termios& settings) {
    settings.c_lflag |= ISIG;
    settings.c_cc[VINTR] = _POSIX_VDISABLE;
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
}

// The encoding of the user's locale; when it is not UTF-8, the terminal's
// line-drawing set too.
Renderer make_renderer() {
    ColourMode colours = terminal_colour_mode(std::getenv("COLORTERM"), std::getenv("TERM"), terminfo_places());
    TextEncoding encoding = locale_text_encoding();
    if (encoding == TextEncoding::utf8) return Renderer(colours);
    return Renderer(colours, encoding, terminal_line_drawing(std::getenv("TERM"), terminfo_places()));
}

uint64_t monotonic_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// What is not written is lost: the terminal is gone.
void write_all(int fd, const char* bytes, size_t count) { host_write_all(fd, bytes, count, {.wait_for_room = true}); }

class TerminalFrontEnd : public FrontEndDevice {
public:
    TerminalFrontEnd() : renderer_(make_renderer()) {
        enter_sequence_ = std::string(ENTER_SEQUENCE) + renderer_.line_drawing().enable;
        terminal_signals_install();
    }
    ~TerminalFrontEnd() override {
        restore();
        if (own_tty_) close(tty_);
    }

    int line_getch() override;
    void line_write(const char* bytes, uint32_t count) override {
        std::fwrite(bytes, 1, count, stdout);
    }
    void line_flush() override { std::fflush(stdout); }
    bool enter_direct_video() override;
    bool pump_input(uint64_t timeout_us) override;
    void present() override;
    void restore() override;
    void keep_row_in_view(int row) override { renderer_.keep_row_in_view(row - 1, video_rows()); }
    void beep() override {
        if (direct_video_) write_all(tty_, "\a", 1);
    }

private:
    bool open_terminal();
    void follow_resize();
    void draw();
    // Reads what the terminal sent; true when it made keys.
    bool read_terminal();
    void take_keys(const uint8_t* bytes, size_t count);
    void give_up_escape();
    void hold_keys();
    bool feed_held_keys();
    void move_view(uint16_t view_key);
    void follow_mode(std::string& out);
    void set_leave_sequence(const std::string& extra);
    int decode_line_key(uint8_t first);

    int tty_ = -1;
    bool own_tty_ = false;
    bool direct_video_ = false;
    bool tty_gone_ = false;
    termios original_{};
    termios raw_{};
    Renderer renderer_;
    KeyDecoder decoder_;
    uint64_t escape_deadline_us_ = 0;
    ScreenImage image_;
    std::string output_;
    std::vector<uint16_t> keys_;
    // Keys decoded while the BIOS buffer was full. A terminal delivers a
    // paste in one burst, far more than the 15 keys the buffer holds, so the
    // rest wait here instead of being lost.
    std::deque<uint16_t> held_keys_;
    // Console codes of a line-mode key read in part.
    std::deque<int> line_pending_;
    uint64_t full_redraws_seen_ = 0;
    int mouse_reporting_ = -1;  // -1 unknown, 0 off, 1 on
    // The terminal's size when the program took it, and whether it was
    // asked for another size since.
    int original_rows_ = 0, original_columns_ = 0;
    int rows_ = 0, columns_ = 0;
    int size_asked_for_screen_rows_ = 0;
    bool size_asked_ = false;
    bool linux_console_ = false;
    // What takes the terminal: the alternate screen and the rest, and what
    // makes the line-drawing set ready where it is used.
    std::string enter_sequence_;
    // What gives the terminal back; the guard holds a pointer to one of
    // these while the other is rewritten.
    char leave_sequences_[2][160] = {};
    int leave_in_use_ = 0;
};

// Enough for any paste a person would make; beyond it keys are dropped, as
// the BIOS drops them when its buffer is full.
constexpr size_t HELD_KEYS_LIMIT = 65536;

int TerminalFrontEnd::line_getch() {
    unsigned char byte = 0;
    termios original{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &original) == 0;
    if (terminal) {
        // One key without echo and without waiting for Enter. Ctrl-C is a
        // key here as on the full screen: the program has made Ctrl-Break
        // harmless, so it must not end the program in a dialogue either;
        // Ctrl-Z suspends as it does there.
        termios single = original;
        single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        signals_from_suspend_only(single);
        single.c_cc[VMIN] = 1;
        single.c_cc[VTIME] = 0;
        terminal_guard_set(STDIN_FILENO, original, single, nullptr, nullptr);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &single);
    }
    if (!line_pending_.empty()) {
        int next = line_pending_.front();
        line_pending_.pop_front();
        return next;
    }
    ssize_t got;
    int code = -1;
    do {
        got = ::read(STDIN_FILENO, &byte, 1);
        if (got != 1) continue;
        code = byte;
        // A key that a terminal sends as several bytes (cursor and function
        // keys, Alt, UTF-8) arrives as the DOS console gives it: its
        // character, or 0 and then its scan code for an extended key.
        if (terminal && (byte == 0x1B || byte >= 0x80)) code = decode_line_key(byte);
    } while ((got < 0 && errno == EINTR) || (got == 1 && code < 0));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &original);
        terminal_guard_clear();
    }
    return got == 1 ? code : -1;
}

// Reads the rest of a key begun by `first` (waiting for it as long as a lone
// Esc is waited for), queues what comes after its first console code, and
// returns that first code; -1 when the bytes made no key.
int TerminalFrontEnd::decode_line_key(uint8_t first) {
    KeyDecoder decoder;
    std::vector<uint16_t> keys;
    decoder.feed(&first, 1, keys);
    while (decoder.waiting()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, int(LONE_ESCAPE_WAIT_US / 1000)) <= 0) break;
        uint8_t bytes[64];
        ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) break;
        decoder.feed(bytes, size_t(got), keys);
    }
    if (decoder.waiting()) decoder.give_up_waiting(keys);
    for (uint16_t key : keys) {
        if (is_view_key(key)) continue;  // no view to move in line mode
        uint8_t character = uint8_t(key & 0xFF);
        line_pending_.push_back(character);
        if (character == 0) line_pending_.push_back(key >> 8);
    }
    if (line_pending_.empty()) return -1;
    int code = line_pending_.front();
    line_pending_.pop_front();
    return code;
}

bool TerminalFrontEnd::open_terminal() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        tty_ = fd;
        own_tty_ = true;
    } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        tty_ = STDIN_FILENO;  // no controlling terminal, but standard input is one
    } else {
        return false;
    }
    if (tcgetattr(tty_, &original_) != 0) {
        if (own_tty_) close(tty_);
        tty_ = -1;
        own_tty_ = false;
        return false;
    }
    return true;
}

bool TerminalFrontEnd::enter_direct_video() {
    if (direct_video_) return true;
    if (tty_ < 0 && !open_terminal()) return false;
    std::fflush(stdout);

    // Raw: every byte as it comes, no echo, no signal but the suspend (Ctrl-C
    // is a key), no flow control, no output processing.
    termios raw = original_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    signals_from_suspend_only(raw);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    // poll() does the waiting and a read follows only when bytes are there.
    // One byte at least, not none: a shell that gets the terminal in this
    // state (after a stop we could not see) must not read an end of input.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    const char* term = std::getenv("TERM");
    linux_console_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
    raw_ = raw;
    set_leave_sequence("");
    if (tcsetattr(tty_, TCSADRAIN, &raw) != 0) {
        terminal_guard_clear();
        return false;
    }
    write_all(tty_, enter_sequence_.data(), enter_sequence_.size());
    direct_video_ = true;
    winsize size{};
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        original_rows_ = size.ws_row;
        original_columns_ = size.ws_col;
    }
    follow_resize();
    return true;
}

void TerminalFrontEnd::set_leave_sequence(const std::string& extra) {
    // Written into the buffer the guard does not hold, then handed over, so
    // a signal never finds half a sequence.
    int next = 1 - leave_in_use_;
    std::string sequence = "\x18" + renderer_.line_drawing().leave + extra +
                           (linux_console_ ? LEAVE_SEQUENCE_LINUX : LEAVE_SEQUENCE);
    std::snprintf(leave_sequences_[next], sizeof leave_sequences_[next], "%s", sequence.c_str());
    terminal_guard_set(tty_, original_, raw_, leave_sequences_[next], enter_sequence_.c_str());
    leave_in_use_ = next;
}

void TerminalFrontEnd::follow_resize() {
    winsize size{};
    int columns = TEXT_COLUMNS, rows = video_rows();
    if (ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    rows_ = rows;
    columns_ = columns;
    renderer_.resize(columns, rows);
    mouse_reporting_ = -1;  // after a stop the terminal may have been reset
    draw();
}

void TerminalFrontEnd::present() {
    if (direct_video_) draw();
}

void TerminalFrontEnd::draw() {
    capture_screen_image(image_);
    output_.clear();
    // The program drew its whole screen anew (Alt-D, a new screen): the
    // terminal gets all of it, whatever another program wrote over it.
    uint64_t full_redraws = vga_full_redraw_count();
    if (full_redraws != full_redraws_seen_) {
        full_redraws_seen_ = full_redraws;
        renderer_.invalidate();
    }
    follow_mode(output_);
    renderer_.render(image_, output_, monotonic_us());
    // The wheel moves the view of a screen taller than the terminal; the
    // mouse is reported only then, so the terminal's own selection works
    // the rest of the time.
    int mouse = renderer_.short_view() ? 1 : 0;
    if (mouse != mouse_reporting_) {
        output_ += mouse ? MOUSE_ON : MOUSE_OFF;
        mouse_reporting_ = mouse;
    }
    write_all(tty_, output_.data(), output_.size());
}

// On a new text mode, a terminal that can be resized is asked for the
// screen's size (never smaller than it was); the old size comes back at
// the end.
void TerminalFrontEnd::follow_mode(std::string& out) {
    if (image_.rows == size_asked_for_screen_rows_ || original_rows_ == 0) return;
    size_asked_for_screen_rows_ = image_.rows;
    int rows = std::max(image_.rows, original_rows_);
    int columns = std::max(TEXT_COLUMNS, original_columns_);
    if (rows == rows_ && columns == columns_) return;
    const char* term = std::getenv("TERM");
    bool multiplexer = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    std::string request = window_size_request(term, multiplexer, rows, columns);
    if (request.empty()) return;
    out += request;
    if (!size_asked_) {
        size_asked_ = true;
        set_leave_sequence(window_size_request(term, multiplexer, original_rows_, original_columns_));
    }
}

void TerminalFrontEnd::take_keys(const uint8_t* bytes, size_t count) {
    keys_.clear();
    decoder_.feed(bytes, count, keys_);
    hold_keys();
    // Each sequence gets its own wait: one begun right behind a key that
    // ended late must not be cut short to what was left of that key's wait.
    if (decoder_.began_waiting()) escape_deadline_us_ = monotonic_us() + LONE_ESCAPE_WAIT_US;
}

void TerminalFrontEnd::give_up_escape() {
    keys_.clear();
    decoder_.give_up_waiting(keys_);
    hold_keys();
}

void TerminalFrontEnd::hold_keys() {
    for (uint16_t key : keys_) {
        if (is_view_key(key)) {
            move_view(key);
        } else if (held_keys_.size() < HELD_KEYS_LIMIT) {
            held_keys_.push_back(key);
        }
    }
    feed_held_keys();
}

void TerminalFrontEnd::move_view(uint16_t view_key) {
    if (!direct_video_) return;
    int page = renderer_.view_page_rows();
    switch (view_key) {
        case VIEW_PAGE_UP: renderer_.move_view(-page); break;
        case VIEW_PAGE_DOWN: renderer_.move_view(page); break;
        case VIEW_WHEEL_UP: renderer_.move_view(-WHEEL_ROWS); break;
        default: renderer_.move_view(WHEEL_ROWS); break;
    }
    draw();
}

// Moves held keys into the BIOS buffer while it has room; true when any moved.
bool TerminalFrontEnd::feed_held_keys() {
    bool moved = false;
    while (!held_keys_.empty() && keyboard_push(held_keys_.front())) {
        held_keys_.pop_front();
        moved = true;
    }
    return moved;
}

bool TerminalFrontEnd::read_terminal() {
    uint8_t bytes[4096];
    ssize_t got = ::read(tty_, bytes, sizeof bytes);
    if (got > 0) {
        take_keys(bytes, static_cast<size_t>(got));
        return !keys_.empty();
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // Ready but nothing to read: the terminal hung up. Stop watching it,
        // or every poll would return at once.
        tty_gone_ = true;
    }
    return false;
}

bool TerminalFrontEnd::pump_input(uint64_t timeout_us) {
    uint64_t now = monotonic_us();
    uint64_t deadline = now + timeout_us;
    bool got_keys = feed_held_keys();
    while (true) {
        if (decoder_.waiting() && now >= escape_deadline_us_) {
            give_up_escape();
            got_keys = true;
        }
        if (got_keys) return true;

        // A note that showed for a moment goes when its moment is over.
        uint64_t redraw_at = direct_video_ ? renderer_.redraw_due_us() : 0;
        if (redraw_at != 0 && redraw_at <= now) {
            draw();
            redraw_at = renderer_.redraw_due_us();
        }
        uint64_t wait = deadline > now ? deadline - now : 0;
        if (redraw_at > now && redraw_at - now < wait) wait = redraw_at - now;
        if (decoder_.waiting() && escape_deadline_us_ - now < wait) wait = escape_deadline_us_ - now;
        pollfd watched[2];
        nfds_t count = 0;
        if (direct_video_ && !tty_gone_) watched[count++] = pollfd{tty_, POLLIN, 0};
        int resize_fd = terminal_resize_fd();
        if (resize_fd >= 0) watched[count++] = pollfd{resize_fd, POLLIN, 0};
        timespec timeout{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
        int ready = ppoll(watched, count, &timeout, nullptr);
        now = monotonic_us();
        if (ready < 0 && errno != EINTR) return got_keys;

        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (watched[i].fd == resize_fd && (watched[i].revents & POLLIN)) {
                if (terminal_take_resize() && direct_video_) follow_resize();
            } else if (watched[i].fd == tty_ && watched[i].revents != 0) {
                got_keys = read_terminal() || got_keys;
            }
        }
        if (got_keys) return true;
        if (now >= deadline && !(decoder_.waiting() && now >= escape_deadline_us_)) return false;
    }
}

void TerminalFrontEnd::restore() {
    if (direct_video_) {
        direct_video_ = false;
        terminal_guard_restore();
    }
    std::fflush(stdout);
}

}  // namespace

ColourMode terminal_colour_mode(const char* colorterm, const char* term, const std::vector<std::string>& terminfo_places) {
    if (colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::truecolor;
    }
    if (term == nullptr || *term == '\0') return ColourMode::classic16;
    TerminfoColours described = terminfo_colours(term, terminfo_places);
    if (described.direct || described.colours >= 0x1000000) return ColourMode::truecolor;
    if (described.colours >= 256 || std::strstr(term, "256color") != nullptr) return ColourMode::palette256;
    return ColourMode::classic16;
}

LineDrawing terminal_line_drawing(const char* term, const std::vector<std::string>& terminfo_places) {
    if (term == nullptr || *term == '\0') return {};
    TerminfoLineDrawing described = terminfo_line_drawing(term, terminfo_places);
    if (described.found) return line_drawing_of(described.enter, described.leave, described.pairs, described.enable);
    // No description: the terminals that descend from the VT100 have its
    // special graphics.
    for (const char* family : {"xterm", "screen", "tmux", "vt1", "vt2", "vt3", "vt4", "vt5", "rxvt", "putty", "konsole",
                               "gnome", "alacritty", "foot", "kitty"}) {
        if (std::strncmp(term, family, std::strlen(family)) == 0) return vt100_line_drawing();
    }
    return {};
}

std::string window_size_request(const char* term, bool in_multiplexer, int rows, int columns) {
    if (in_multiplexer || term == nullptr || std::strncmp(term, "xterm", 5) != 0 || rows <= 0 || columns <= 0) return {};
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

void capture_screen_image(ScreenImage& image) {
    image.rows = video_rows();
    size_t cell_count = static_cast<size_t>(image.rows) * TEXT_COLUMNS;
    image.cells.resize(cell_count);
    const uint8_t* text = vga_text_memory();
    uint16_t start = vga_display_start();
    for (size_t i = 0; i < cell_count; ++i) {
        size_t cell = (start + i) % TEXT_MEMORY_CELLS;
        image.cells[i] = static_cast<uint16_t>(text[cell * 2] | text[cell * 2 + 1] << 8);
    }
    for (uint8_t colour = 0; colour < 16; ++colour) {
        uint8_t rgb[3];
        vga_dac_entry(vga_palette_register(colour), rgb);
        image.colours[colour] = Rgb{dac_to_8_bits(rgb[0]), dac_to_8_bits(rgb[1]), dac_to_8_bits(rgb[2])};
    }
    int height = (vga_max_scan_line() & 0x1F) + 1;
    for (int code = 0; code < 256; ++code) {
        uint8_t character = static_cast<uint8_t>(code);
        image.glyphs[code] = vga_glyph_redefined(character) ? braille_of_glyph(vga_font_glyph(character), height)
                                                            : cp437_to_unicode(character);
    }
    int cursor = static_cast<int>(vga_cursor_cell()) - static_cast<int>(start);
    image.cursor_visible = vga_cursor_visible() && cursor >= 0 && cursor < static_cast<int>(cell_count);
    image.cursor_column = image.cursor_visible ? cursor % TEXT_COLUMNS : 0;
    image.cursor_row = image.cursor_visible ? cursor / TEXT_COLUMNS : 0;
    image.blink_enabled = vga_blink_enabled();
}

std::unique_ptr<FrontEndDevice> make_terminal_front_end() { return std::make_unique<TerminalFrontEnd>(); }
