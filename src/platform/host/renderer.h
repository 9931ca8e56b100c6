// Draws the text screen on a terminal: compares what the display shows with
// what the terminal shows and writes only the difference, as escape
// sequences and characters in the terminal's encoding, into a byte buffer
// that the caller sends on.
#pragma once
#include <algorithm>
#include <utility>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/terminal_charset.h"

constexpr int TEXT_COLUMNS = 80;

enum class ColourMode {
    classic16,   // the 16 colours every terminal has (SGR 30-37, 90-97, 40-47)
    palette256,  // xterm's 256 colours: its 6 x 6 x 6 cube and grey ramp (SGR 38;5 / 48;5)
    truecolor,   // 24-bit SGR 38;2 / 48;2
};

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// What the display shows, gathered from the VGA.
struct ScreenImage {
    int rows = 25;                       // text rows of the mode
    std::vector<uint16_t> cells;         // rows x 80, character | attribute << 8
    std::array<Rgb, 16> colours{};       // colour number -> attribute palette -> DAC
    std::array<char32_t, 256> glyphs{};  // what each character code shows
    // The attribute controller's mode: attribute bit 7 blinks (true), or is
    // the background's bright bit (false).
    bool blink_enabled = true;
    bool cursor_visible = false;
    int cursor_column = 0;               // 0-based, on the displayed screen
    int cursor_row = 0;
};

// The Braille pattern of a font glyph: the cell is cut into 2 x 4 blocks, and
// a dot is set when any pixel of its block is set. `height` is the number of
// scan lines of a character (16 or 8).
char32_t braille_of_glyph(const uint8_t* rows, int height);

// The 16 standard colours, in BIOS order.
const std::array<Rgb, 16>& standard_colours();

// The colour of xterm's 256 that is nearest to `colour` as the eye sees it
// (CIELAB distance), among the cube and the grey ramp (16-255): those are
// the same on every terminal, while 0-15 follow the terminal's theme.
int nearest_256_colour(const Rgb& colour);
// The RGB value of xterm colour 16-255.
Rgb xterm_256_colour(int index);

class Renderer {
public:
    explicit Renderer(ColourMode mode, TextEncoding encoding = TextEncoding::utf8, LineDrawing line_drawing = {})
        : mode_(mode), encoding_(encoding), line_drawing_(std::move(line_drawing)) {}

    // The terminal's size; the next render repaints everything.
    void resize(int columns, int rows);
    // The terminal's contents are unknown (just entered, or disturbed).
    void invalidate();
    // A short terminal scrolls so that this text row (0-based) of a screen
    // of `screen_rows` rows is on view.
    void keep_row_in_view(int row, int screen_rows);
    // The user moves the view of a short terminal by `rows` (up when
    // negative); it stays there until the program works elsewhere.
    void move_view(int rows);
    // Rows a page of the view moves.
    int view_page_rows() const { return std::max(1, window_rows_ - 1); }
    const LineDrawing& line_drawing() const { return line_drawing_; }
    // Whether the last render showed only a part of the screen.
    bool short_view() const { return short_view_; }

    // Appends to `out` what turns the terminal's picture into `image`;
    // `now_us` is the time on a monotonic clock, for what shows a moment.
    void render(const ScreenImage& image, std::string& out, uint64_t now_us = 0);
    // When the picture changes without a change of the screen (a note that
    // showed for a moment goes): render again then. 0 when nothing is due.
    uint64_t redraw_due_us() const { return redraw_due_us_; }

    // The first text row of the scrolling window on a short terminal.
    int window_top() const { return window_top_; }

    static constexpr const char* NARROW_MESSAGE = "Please widen the terminal to 80 columns";
    // How long the note of the rows shown stands over the screen's text
    // when no blank place on the view holds it.
    static constexpr uint64_t NOTE_MOMENT_US = 2'000'000;

private:
    struct Style {
        uint32_t foreground = 0;  // colour index (classic16) or 0xRRGGBB
        uint32_t background = 0;
        bool blink = false;
        bool operator==(const Style&) const = default;
    };
    struct Cell {
        char32_t glyph = 0;
        Style style;
        bool operator==(const Cell&) const = default;
    };
    static constexpr char32_t UNKNOWN_GLYPH = 0xFFFFFFFF;

    void lay_out(const ScreenImage& image);
    void lay_out_narrow();
    void place_window(const ScreenImage& image, int window_rows);
    void show_rows(int first, int last, int window_rows);
    void note_changed_rows(const ScreenImage& image);
    void map_colours(const ScreenImage& image, std::array<uint32_t, 16>& colours);
    void put_window_note(int screen_rows, int window_rows, bool last_row_shown, uint64_t now_us);
    int blank_run_end(int row, int length) const;
    void put_text(int row, int column, const char* text, Style style);
    void append_glyph(char32_t glyph, std::string& out);
    void set_line_drawing(bool on, std::string& out);
    Style style_of_attribute(uint8_t attribute, const std::array<uint32_t, 16>& colours, bool blink_enabled) const;
    Style own_style(uint8_t attribute) const;
    void write_changes(std::string& out);
    bool bridge_to(int row, int column, std::string& out);
    void write_cursor(std::string& out);
    void move_to(int row, int column, std::string& out);
    void set_style(const Style& style, std::string& out);
    void append_colour(uint32_t colour, bool background, std::string& out) const;

    ColourMode mode_;
    TextEncoding encoding_;
    LineDrawing line_drawing_;
    bool in_line_drawing_ = false;  // the terminal draws from its line-drawing set
    int columns_ = TEXT_COLUMNS;
    int rows_ = 25;
    std::vector<Cell> wanted_;
    std::vector<Cell> shown_;
    int window_top_ = 0;
    int image_rows_ = 0;
    int kept_row_ = -1;
    int kept_row_screen_rows_ = 0;
    int window_rows_ = 0;
    bool short_view_ = false;
    bool last_row_shown_ = true;
    // When the view last changed, and whether the user moved it (or the
    // terminal or the mode changed) since the last render: the note of the
    // rows shown may show for a moment then.
    uint64_t view_changed_us_ = 0;
    bool view_moved_ = false;
    uint64_t redraw_due_us_ = 0;
    // What the view followed last (-1: nothing): a view the user moved stays
    // until the program's focus moves.
    int followed_row_ = -1;
    int followed_cursor_row_ = -1;
    // The rows that changed since the last render (-1: none).
    int changed_first_ = -1;
    int changed_last_ = -1;
    std::vector<uint16_t> last_cells_;
    // The last palette and what it became in the colour mode.
    std::array<Rgb, 16> mapped_palette_{};
    std::array<uint32_t, 16> mapped_colours_{};
    bool palette_mapped_ = false;
    int terminal_cursor_row_ = -1;  // where the terminal's cursor is; -1 unknown
    int terminal_cursor_column_ = -1;
    bool style_known_ = false;
    Style terminal_style_;
    int cursor_shown_ = -1;         // -1 unknown, 0 hidden, 1 shown
    int wanted_cursor_row_ = -1;    // terminal position of the text cursor, -1 none
    int wanted_cursor_column_ = -1;
};
