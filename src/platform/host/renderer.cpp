#include "platform/host/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>

#include "platform/dos/cp437.h"

namespace {

// The colours of the note and the message the renderer adds itself.
constexpr uint8_t NOTE_ATTRIBUTE = 0x70;     // black on light grey
constexpr uint8_t MESSAGE_ATTRIBUTE = 0x07;  // light grey on black

// A cell that shows nothing but its background.
bool is_blank_glyph(char32_t glyph) { return glyph == U' ' || glyph == 0 || glyph == 0xA0 || glyph == 0x2800; }

bool row_holds_text(const ScreenImage& image, int row) {
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        uint16_t cell = image.cells[static_cast<size_t>(row) * TEXT_COLUMNS + column];
        if (!is_blank_glyph(image.glyphs[cell & 0xFF])) return true;
    }
    return false;
}

uint32_t packed(const Rgb& colour) {
    return static_cast<uint32_t>(colour.red) << 16 | static_cast<uint32_t>(colour.green) << 8 | colour.blue;
}

// Colours as the eye compares them: CIELAB from sRGB.
struct Lab {
    float lightness, a, b;
};

float linear_of(uint8_t component) {
    float c = static_cast<float>(component) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Lab lab_of(const Rgb& colour) {
    float red = linear_of(colour.red), green = linear_of(colour.green), blue = linear_of(colour.blue);
    float x = (0.4124f * red + 0.3576f * green + 0.1805f * blue) / 0.95047f;
    float y = 0.2126f * red + 0.7152f * green + 0.0722f * blue;
    float z = (0.0193f * red + 0.1192f * green + 0.9505f * blue) / 1.08883f;
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    return Lab{116.0f * f(y) - 16.0f, 500.0f * (f(x) - f(y)), 200.0f * (f(y) - f(z))};
}

float distance(const Lab& one, const Lab& other) {
    float l = one.lightness - other.lightness, a = one.a - other.a, b = one.b - other.b;
    return l * l + a * a + b * b;
}

// The index of the colour of `table` nearest to `colour`.
template <size_t N>
int nearest_in(const std::array<Lab, N>& table, const Rgb& colour) {
    Lab wanted = lab_of(colour);
    int best = 0;
    float best_distance = std::numeric_limits<float>::max();
    for (size_t index = 0; index < N; ++index) {
        float d = distance(wanted, table[index]);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(index);
        }
    }
    return best;
}

// The classic colour nearest to an RGB value: the standard palette maps to
// itself, and a palette the program changed still shows as something close.
uint32_t nearest_classic_colour(const Rgb& colour) {
    static const std::array<Lab, 16> classic = [] {
        std::array<Lab, 16> table{};
        for (size_t i = 0; i < 16; ++i) table[i] = lab_of(standard_colours()[i]);
        return table;
    }();
    return static_cast<uint32_t>(nearest_in(classic, colour));
}

// ANSI numbers colours with red in bit 0 and blue in bit 2; the BIOS the
// other way round.
int ansi_of_bios_colour(uint32_t bios) { return static_cast<int>((bios & 0x0A) | (bios & 1) << 2 | (bios & 4) >> 2); }

void append_number(std::string& out, int number) {
    char digits[12];
    int length = std::snprintf(digits, sizeof digits, "%d", number);
    out.append(digits, static_cast<size_t>(length));
}

}  // namespace

char32_t braille_of_glyph(const uint8_t* rows, int height) {
    // Braille dots 1-3 and 7 run down the left column (bits 0, 1, 2, 6),
    // dots 4-6 and 8 down the right one (bits 3, 4, 5, 7).
    static constexpr int LEFT_BIT[4] = {0, 1, 2, 6};
    static constexpr int RIGHT_BIT[4] = {3, 4, 5, 7};
    int block = std::max(1, height / 4);
    unsigned dots = 0;
    for (int dot_row = 0; dot_row < 4; ++dot_row) {
        for (int line = dot_row * block; line < (dot_row + 1) * block && line < height; ++line) {
            if (rows[line] & 0xF0) dots |= 1u << LEFT_BIT[dot_row];
            if (rows[line] & 0x0F) dots |= 1u << RIGHT_BIT[dot_row];
        }
    }
    return 0x2800 + dots;
}

const std::array<Rgb, 16>& standard_colours() {
    static constexpr std::array<Rgb, 16> colours = {{
        {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
        {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
        {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
        {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
    }};
    return colours;
}

Rgb xterm_256_colour(int index) {
    if (index >= 232) {
        uint8_t grey = static_cast<uint8_t>(8 + 10 * (index - 232));
        return Rgb{grey, grey, grey};
    }
    static constexpr uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    int cube = std::max(0, index - 16);
    return Rgb{LEVELS[cube / 36], LEVELS[cube / 6 % 6], LEVELS[cube % 6]};
}

int nearest_256_colour(const Rgb& colour) {
    static const std::array<Lab, 240> table = [] {
        std::array<Lab, 240> colours{};
        for (int i = 0; i < 240; ++i) colours[static_cast<size_t>(i)] = lab_of(xterm_256_colour(16 + i));
        return colours;
    }();
    return 16 + nearest_in(table, colour);
}

void Renderer::resize(int columns, int rows) {
    columns_ = std::max(1, columns);
    rows_ = std::max(1, rows);
    view_moved_ = true;
    invalidate();
}

void Renderer::invalidate() {
    Cell unknown;
    unknown.glyph = UNKNOWN_GLYPH;
    shown_.assign(static_cast<size_t>(columns_) * rows_, unknown);
    terminal_cursor_row_ = -1;
    style_known_ = false;
    cursor_shown_ = -1;
}

void Renderer::keep_row_in_view(int row, int screen_rows) {
    kept_row_ = row;
    kept_row_screen_rows_ = screen_rows;
}

void Renderer::move_view(int rows) {
    window_top_ += rows;
    view_moved_ = true;
}

void Renderer::render(const ScreenImage& image, std::string& out, uint64_t now_us) {
    if (shown_.size() != static_cast<size_t>(columns_) * rows_) invalidate();
    if (image.rows != image_rows_) {
        // A new mode: a row kept in view on the old screen means nothing here.
        image_rows_ = image.rows;
        window_top_ = 0;
        if (kept_row_screen_rows_ != image.rows) kept_row_ = -1;
        followed_row_ = -1;
        followed_cursor_row_ = -1;
        view_moved_ = true;
    }
    note_changed_rows(image);
    int shown_top = window_top_, shown_window_rows = window_rows_;
    bool was_short = short_view_;
    redraw_due_us_ = 0;
    if (columns_ < TEXT_COLUMNS) {
        lay_out_narrow();
    } else {
        lay_out(image);
        if (short_view_ && rows_ >= 2) {
            bool view_changed = view_moved_ || !was_short || window_top_ != shown_top || window_rows_ != shown_window_rows;
            if (view_changed) view_changed_us_ = now_us;
            put_window_note(image.rows, window_rows_, last_row_shown_, now_us);
        }
    }
    view_moved_ = false;
    write_changes(out);
    write_cursor(out);
}

Renderer::Style Renderer::style_of_attribute(uint8_t attribute, const std::array<uint32_t, 16>& colours,
                                              bool blink_enabled) const {
    Style style;
    style.foreground = colours[attribute & 0x0F];
    if (blink_enabled) {
        // Bit 7 blinks, and the background has the eight colours of bits 4-6.
        style.background = colours[(attribute >> 4) & 0x07];
        style.blink = (attribute & 0x80) != 0;
    } else {
        // Bit 7 brightens the background: sixteen backgrounds, no blink.
        style.background = colours[attribute >> 4];
    }
    return style;
}

void Renderer::map_colours(const ScreenImage& image, std::array<uint32_t, 16>& colours) {
    // Finding the nearest colour is not free: only when the palette changed.
    if (!palette_mapped_ || !(image.colours == mapped_palette_)) {
        for (size_t i = 0; i < 16; ++i) {
            const Rgb& colour = image.colours[i];
            switch (mode_) {
                case ColourMode::truecolor: mapped_colours_[i] = packed(colour); break;
                case ColourMode::palette256: mapped_colours_[i] = static_cast<uint32_t>(nearest_256_colour(colour)); break;
                case ColourMode::classic16: mapped_colours_[i] = nearest_classic_colour(colour); break;
            }
        }
        mapped_palette_ = image.colours;
        palette_mapped_ = true;
    }
    colours = mapped_colours_;
}

Renderer::Style Renderer::own_style(uint8_t attribute) const {
    // The renderer's own texts keep the standard colours whatever the
    // program did to the palette.
    std::array<uint32_t, 16> colours{};
    for (uint32_t i = 0; i < 16; ++i) {
        const Rgb& colour = standard_colours()[i];
        colours[i] = mode_ == ColourMode::truecolor    ? packed(colour)
                     : mode_ == ColourMode::palette256 ? static_cast<uint32_t>(nearest_256_colour(colour))
                                                       : i;
    }
    return style_of_attribute(attribute, colours, true);
}

void Renderer::lay_out_narrow() {
    Style plain = own_style(MESSAGE_ATTRIBUTE);
    wanted_.assign(shown_.size(), Cell{U' ', plain});
    put_text(0, 0, NARROW_MESSAGE, plain);
    wanted_cursor_row_ = -1;
    short_view_ = false;
}

void Renderer::note_changed_rows(const ScreenImage& image) {
    changed_first_ = changed_last_ = -1;
    if (last_cells_.size() == image.cells.size()) {
        for (int row = 0; row < image.rows; ++row) {
            auto begin = image.cells.begin() + static_cast<std::ptrdiff_t>(row) * TEXT_COLUMNS;
            if (std::equal(begin, begin + TEXT_COLUMNS, last_cells_.begin() + (begin - image.cells.begin()))) continue;
            if (changed_first_ < 0) changed_first_ = row;
            changed_last_ = row;
        }
    }
    last_cells_ = image.cells;
}

// Moves the window as little as it must to show rows first to last.
void Renderer::show_rows(int first, int last, int window_rows) {
    if (last >= window_top_ + window_rows) window_top_ = last - window_rows + 1;
    if (first < window_top_) window_top_ = first;
}

void Renderer::place_window(const ScreenImage& image, int window_rows) {
    // The view follows where the program works: the row it keeps in view
    // (the file selector's highlight), else the cursor, else the rows that
    // changed when they fit the window (a picture changing everywhere, as
    // the help screen's, moves nothing). The last row is always shown.
    // Each is followed when it moves, so a view the user moved stays put
    // while the program works where it was.
    int last_row = image.rows - 1;
    if (kept_row_ >= 0 && kept_row_ < last_row) {
        if (kept_row_ != followed_row_) show_rows(kept_row_, kept_row_, window_rows);
        followed_row_ = kept_row_;
    } else if (image.cursor_visible && image.cursor_row < last_row) {
        if (image.cursor_row != followed_cursor_row_) show_rows(image.cursor_row, image.cursor_row, window_rows);
        followed_cursor_row_ = image.cursor_row;
    } else if (changed_first_ >= 0) {
        int last_changed = changed_last_ == last_row ? changed_last_ - 1 : changed_last_;
        if (changed_first_ <= last_changed && last_changed - changed_first_ < window_rows)
            show_rows(changed_first_, last_changed, window_rows);
    }
    window_top_ = std::clamp(window_top_, 0, std::max(0, last_row - window_rows));
}

void Renderer::lay_out(const ScreenImage& image) {
    std::array<uint32_t, 16> colours{};
    map_colours(image, colours);
    Style black = style_of_attribute(0x00, colours, true);
    wanted_.assign(shown_.size(), Cell{U' ', black});

    // On a terminal shorter than the screen, a window over the rows above
    // the last follows the row that matters. The last row (the status line)
    // is shown at the bottom while it holds something, text or the cursor;
    // empty, it is left out and its place goes to the rows above.
    int last_row = image.rows - 1;
    bool last_row_shown = row_holds_text(image, last_row) || (image.cursor_visible && image.cursor_row == last_row);
    bool short_terminal = rows_ < (last_row_shown ? image.rows : last_row);
    int window_rows = !short_terminal ? image.rows : last_row_shown ? rows_ - 1 : rows_;
    if (window_rows != window_rows_) {
        // The window grew or shrank: what the program works on must be in
        // it again, wherever the view was.
        followed_row_ = -1;
        followed_cursor_row_ = -1;
    }
    window_rows_ = window_rows;
    short_view_ = short_terminal;
    last_row_shown_ = last_row_shown;
    if (short_terminal) {
        place_window(image, window_rows);
    } else {
        window_top_ = 0;
    }
    auto text_row_of = [&](int terminal_row) {
        if (!short_terminal) return terminal_row < image.rows ? terminal_row : -1;
        if (terminal_row < window_rows) return window_top_ + terminal_row;
        return last_row_shown ? last_row : -1;
    };
    for (int terminal_row = 0; terminal_row < rows_; ++terminal_row) {
        int text_row = text_row_of(terminal_row);
        if (text_row < 0) continue;
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            uint16_t cell = image.cells[static_cast<size_t>(text_row) * TEXT_COLUMNS + column];
            Cell& wanted = wanted_[static_cast<size_t>(terminal_row) * columns_ + column];
            wanted.glyph = image.glyphs[cell & 0xFF];
            wanted.style = style_of_attribute(static_cast<uint8_t>(cell >> 8), colours, image.blink_enabled);
        }
    }

    wanted_cursor_row_ = -1;
    if (image.cursor_visible) {
        for (int terminal_row = 0; terminal_row < rows_; ++terminal_row) {
            if (text_row_of(terminal_row) == image.cursor_row) {
                wanted_cursor_row_ = terminal_row;
                wanted_cursor_column_ = image.cursor_column;
            }
        }
    }
}

void Renderer::put_window_note(int screen_rows, int window_rows, bool last_row_shown, uint64_t now_us) {
    // The note in its long, middle and short forms.
    char forms[3][80];
    int first = window_top_ + 1, last = window_top_ + window_rows;
    if (!last_row_shown) {
        std::snprintf(forms[0], sizeof forms[0], " rows %d-%d of %d shown, Shift-PgUp/PgDn ", first, last, screen_rows);
        std::snprintf(forms[1], sizeof forms[1], " rows %d-%d of %d shown ", first, last, screen_rows);
        std::snprintf(forms[2], sizeof forms[2], " rows %d-%d of %d ", first, last, screen_rows);
    } else if (window_rows == 1) {
        std::snprintf(forms[0], sizeof forms[0], " rows %d and %d of %d shown ", first, screen_rows, screen_rows);
        std::snprintf(forms[1], sizeof forms[1], " rows %d and %d of %d ", first, screen_rows, screen_rows);
        std::snprintf(forms[2], sizeof forms[2], " rows %d,%d of %d ", first, screen_rows, screen_rows);
    } else {
        std::snprintf(forms[0], sizeof forms[0], " rows %d-%d and %d of %d shown, Shift-PgUp/PgDn ", first, last,
                      screen_rows, screen_rows);
        std::snprintf(forms[1], sizeof forms[1], " rows %d-%d and %d of %d shown ", first, last, screen_rows,
                      screen_rows);
        std::snprintf(forms[2], sizeof forms[2], " rows %d-%d,%d of %d ", first, last, screen_rows, screen_rows);
    }
    Style style = own_style(NOTE_ATTRIBUTE);
    // The highest row of the view with blanks enough for a form, the
    // longest form that fits there, at the right of the blanks: the note
    // covers no text.
    for (int row = 0; row < window_rows; ++row) {
        for (const char* note : forms) {
            int length = static_cast<int>(std::strlen(note));
            int end = blank_run_end(row, length);
            if (end < 0) continue;
            put_text(row, end - length, note, style);
            return;
        }
    }
    // No room anywhere: over the top row's right end, for a moment after
    // the view changed, then gone.
    uint64_t until = view_changed_us_ + NOTE_MOMENT_US;
    if (now_us >= until) return;
    put_text(0, TEXT_COLUMNS - static_cast<int>(std::strlen(forms[0])), forms[0], style);
    redraw_due_us_ = until;
}

// The end (one past) of the rightmost run of at least `length` blank cells
// on a terminal row of the view, -1 when it has none. The cell of the
// cursor is no blank: what is typed there must show.
int Renderer::blank_run_end(int row, int length) const {
    int run = 0;
    for (int column = columns_ - 1; column >= -1; --column) {
        bool blank = column >= 0 && is_blank_glyph(wanted_[static_cast<size_t>(row) * columns_ + column].glyph) &&
                     !(row == wanted_cursor_row_ && column == wanted_cursor_column_);
        if (blank) {
            ++run;
            continue;
        }
        if (run >= length) return column + 1 + run;
        run = 0;
    }
    return -1;
}

void Renderer::put_text(int row, int column, const char* text, Style style) {
    for (; *text != '\0' && column < columns_; ++text, ++column) {
        if (column < 0) continue;
        wanted_[static_cast<size_t>(row) * columns_ + column] = Cell{static_cast<char32_t>(*text), style};
    }
}

bool Renderer::bridge_to(int row, int column, std::string& out) {
    // A short run of unchanged ASCII cells in the current style is cheaper
    // to write again than to jump over.
    constexpr int LONGEST_BRIDGE = 4;
    if (!style_known_ || in_line_drawing_ || terminal_cursor_row_ != row || terminal_cursor_column_ >= column ||
        column - terminal_cursor_column_ > LONGEST_BRIDGE) {
        return false;
    }
    const Cell* wanted_row = &wanted_[static_cast<size_t>(row) * columns_];
    for (int between = terminal_cursor_column_; between < column; ++between) {
        if (!(wanted_row[between].style == terminal_style_) || wanted_row[between].glyph >= 0x80) return false;
    }
    for (int between = terminal_cursor_column_; between < column; ++between) {
        out += static_cast<char>(wanted_row[between].glyph);
    }
    terminal_cursor_column_ = column;
    return true;
}

void Renderer::write_changes(std::string& out) {
    for (int row = 0; row < rows_; ++row) {
        const Cell* wanted_row = &wanted_[static_cast<size_t>(row) * columns_];
        Cell* shown_row = &shown_[static_cast<size_t>(row) * columns_];
        for (int column = 0; column < columns_; ++column) {
            const Cell& cell = wanted_row[column];
            if (cell == shown_row[column]) continue;
            if (!bridge_to(row, column, out)) move_to(row, column, out);
            set_style(cell.style, out);
            append_glyph(cell.glyph, out);
            shown_row[column] = cell;
            // Past the last column the terminal waits to wrap: its cursor
            // position is no longer to be relied on.
            terminal_cursor_column_ = column + 1;
            if (terminal_cursor_column_ >= columns_) terminal_cursor_row_ = -1;
        }
    }
    // Between renders the terminal has its normal characters.
    set_line_drawing(false, out);
}

// UTF-8 where the terminal takes it; otherwise a byte of its character set:
// a letter it has, a line from its line-drawing set, or a look-alike.
void Renderer::append_glyph(char32_t glyph, std::string& out) {
    if (encoding_ == TextEncoding::utf8) {
        char bytes[4];
        out.append(bytes, static_cast<size_t>(utf8_encode(glyph, bytes)));
        return;
    }
    bool own = glyph >= 0x20 && glyph < 0x7F;
    if (encoding_ == TextEncoding::latin1 && glyph >= 0xA0 && glyph <= 0xFF) own = true;
    if (own) {
        set_line_drawing(false, out);
        out += static_cast<char>(glyph);
        return;
    }
    char line = vt100_line_character(glyph);
    char drawn = line != 0 && line_drawing_.available() ? line_drawing_.characters[static_cast<unsigned char>(line)] : 0;
    if (drawn != 0) {
        set_line_drawing(true, out);
        out += drawn;
        return;
    }
    set_line_drawing(false, out);
    out += ascii_look_alike(glyph);
}

void Renderer::set_line_drawing(bool on, std::string& out) {
    if (on == in_line_drawing_) return;
    out += on ? line_drawing_.enter : line_drawing_.leave;
    in_line_drawing_ = on;
}

void Renderer::write_cursor(std::string& out) {
    bool visible = wanted_cursor_row_ >= 0 && wanted_cursor_column_ >= 0 && wanted_cursor_column_ < columns_;
    if (visible) move_to(wanted_cursor_row_, wanted_cursor_column_, out);
    if (cursor_shown_ != (visible ? 1 : 0)) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursor_shown_ = visible ? 1 : 0;
    }
}

void Renderer::move_to(int row, int column, std::string& out) {
    if (terminal_cursor_row_ == row && terminal_cursor_column_ == column) return;
    if (terminal_cursor_row_ == row && terminal_cursor_column_ >= 0 && terminal_cursor_column_ < column) {
        int distance = column - terminal_cursor_column_;
        out += "\x1b[";
        if (distance > 1) append_number(out, distance);
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(out, row + 1);
        if (column > 0) {
            out += ';';
            append_number(out, column + 1);
        }
        out += 'H';
    }
    terminal_cursor_row_ = row;
    terminal_cursor_column_ = column;
}

void Renderer::append_colour(uint32_t colour, bool background, std::string& out) const {
    if (mode_ == ColourMode::palette256) {
        out += background ? "48;5;" : "38;5;";
        append_number(out, static_cast<int>(colour));
        return;
    }
    if (mode_ == ColourMode::truecolor) {
        out += background ? "48;2;" : "38;2;";
        append_number(out, static_cast<int>(colour >> 16));
        out += ';';
        append_number(out, static_cast<int>(colour >> 8 & 0xFF));
        out += ';';
        append_number(out, static_cast<int>(colour & 0xFF));
        return;
    }
    int ansi = ansi_of_bios_colour(colour);
    int base = background ? 40 : 30;
    append_number(out, ansi < 8 ? base + ansi : base + 60 + ansi - 8);
}

void Renderer::set_style(const Style& style, std::string& out) {
    if (style_known_ && style == terminal_style_) return;
    // After a reset only what differs from the terminal's defaults is said;
    // otherwise only what changed.
    bool all = !style_known_;
    out += all ? "\x1b[0" : "\x1b[";
    bool first = !all;
    auto next = [&]() -> std::string& {
        if (!first) out += ';';
        first = false;
        return out;
    };
    if (all ? style.blink : style.blink != terminal_style_.blink) next() += style.blink ? "5" : "25";
    if (all || style.foreground != terminal_style_.foreground) append_colour(style.foreground, false, next());
    if (all || style.background != terminal_style_.background) append_colour(style.background, true, next());
    out += 'm';
    terminal_style_ = style;
    style_known_ = true;
}
