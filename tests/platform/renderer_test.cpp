#include "platform/host/renderer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/renderer_screens.h"
#include "platform/dos/cp437.h"

namespace {

// A small terminal: understands what the renderer may send (cursor position,
// cursor forward, SGR, cursor show/hide, UTF-8 with the pending wrap of the
// last column) and fails the test on anything else, raw control codes first.
class TerminalModel {
public:
    struct Cell {
        char32_t glyph = U'?';
        std::string sgr_foreground = "?";
        std::string sgr_background = "?";
        bool blink = false;
    };

    TerminalModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns) * rows) {}

    void apply(const std::string& bytes) {
        written_.clear();
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1B) {
                i = escape(bytes, i);
            } else if (byte < 0x20 || byte == 0x7F) {
                ADD_FAILURE() << "raw control byte " << int(byte) << " at " << i;
                ++i;
            } else {
                i = character(bytes, i);
            }
        }
    }

    const Cell& at(int column, int row) const { return cells_[static_cast<size_t>(row) * columns_ + column]; }
    std::string row_text(int row) const {
        std::string text;
        for (int column = 0; column < columns_; ++column) {
            char32_t glyph = at(column, row).glyph;
            text += glyph < 0x80 ? static_cast<char>(glyph) : '#';
        }
        return text;
    }
    const std::set<std::pair<int, int>>& written() const { return written_; }  // (column, row) of the last apply
    bool cursor_shown() const { return cursor_shown_; }
    int cursor_column() const { return column_; }
    int cursor_row() const { return row_; }
    int rows() const { return rows_; }

private:
    size_t escape(const std::string& bytes, size_t start) {
        if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
            ADD_FAILURE() << "unexpected escape at " << start;
            return start + 1;
        }
        size_t i = start + 2;
        std::string parameters;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';' || bytes[i] == '?')) {
            parameters += bytes[i++];
        }
        if (i == bytes.size()) {
            ADD_FAILURE() << "cut sequence";
            return i;
        }
        char final = bytes[i];
        std::vector<int> numbers;
        std::string number;
        for (char c : parameters + ";") {
            if (c == ';') {
                numbers.push_back(number.empty() ? -1 : std::stoi(number));
                number.clear();
            } else if (c != '?') {
                number += c;
            }
        }
        if (parameters == "?25h" || parameters == "?25l") {
            ADD_FAILURE() << "malformed";
        } else if (parameters == "?25" && (final == 'h' || final == 'l')) {
            cursor_shown_ = final == 'h';
        } else if (final == 'H') {
            row_ = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
            column_ = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
            pending_wrap_ = false;
        } else if (final == 'C') {
            column_ = std::min(columns_ - 1, column_ + (numbers[0] > 0 ? numbers[0] : 1));
            pending_wrap_ = false;
        } else if (final == 'm') {
            sgr(numbers);
        } else {
            ADD_FAILURE() << "unexpected sequence final " << final;
        }
        return i + 1;
    }

    void sgr(const std::vector<int>& numbers) {
        for (size_t k = 0; k < numbers.size(); ++k) {
            int n = numbers[k];
            if (n == 0 || n == -1) {
                foreground_ = "default";
                background_ = "default";
                blink_ = false;
            } else if (n == 5) {
                blink_ = true;
            } else if (n == 25) {
                blink_ = false;
            } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
                foreground_ = std::to_string(n);
            } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
                background_ = std::to_string(n);
            } else if ((n == 38 || n == 48) && k + 2 < numbers.size() && numbers[k + 1] == 5) {
                (n == 38 ? foreground_ : background_) = "256:" + std::to_string(numbers[k + 2]);
                k += 2;
            } else if ((n == 38 || n == 48) && k + 4 < numbers.size() && numbers[k + 1] == 2) {
                std::string rgb = std::to_string(numbers[k + 2]) + "," + std::to_string(numbers[k + 3]) + "," +
                                  std::to_string(numbers[k + 4]);
                (n == 38 ? foreground_ : background_) = rgb;
                k += 4;
            } else {
                ADD_FAILURE() << "unexpected SGR " << n;
            }
        }
    }

    size_t character(const std::string& bytes, size_t start) {
        unsigned char lead = static_cast<unsigned char>(bytes[start]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t glyph = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length && start + k < bytes.size(); ++k) {
            glyph = glyph << 6 | (static_cast<unsigned char>(bytes[start + k]) & 0x3F);
        }
        if (pending_wrap_) {
            // The renderer must never rely on the wrap: it always moves first.
            ADD_FAILURE() << "character written in the pending-wrap position";
            pending_wrap_ = false;
            column_ = 0;
            row_ = std::min(rows_ - 1, row_ + 1);
        }
        Cell& cell = cells_[static_cast<size_t>(row_) * columns_ + column_];
        cell = Cell{glyph, foreground_, background_, blink_};
        written_.insert({column_, row_});
        if (column_ == columns_ - 1) {
            pending_wrap_ = true;
        } else {
            ++column_;
        }
        return start + length;
    }

    int columns_, rows_;
    std::vector<Cell> cells_;
    int column_ = 0, row_ = 0;
    bool pending_wrap_ = false;
    std::string foreground_ = "default", background_ = "default";
    bool blink_ = false;
    bool cursor_shown_ = true;
    std::set<std::pair<int, int>> written_;
};

std::string image_row_text(const ScreenImage& image, int row) {
    std::string text;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        char32_t glyph = image.glyphs[image.cells[static_cast<size_t>(row) * TEXT_COLUMNS + column] & 0xFF];
        text += glyph < 0x80 ? static_cast<char>(glyph) : '#';
    }
    return text;
}

void expect_model_shows(const TerminalModel& model, const ScreenImage& image, int rows) {
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            uint16_t cell = image.cells[static_cast<size_t>(row) * TEXT_COLUMNS + column];
            ASSERT_EQ(model.at(column, row).glyph, image.glyphs[cell & 0xFF]) << column << "," << row;
        }
    }
}

TEST(Renderer, FirstRenderDrawsEveryCellAndRepeatingItSendsNothing) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = main_screen();
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);
    expect_model_shows(model, image, 25);
    EXPECT_EQ(model.written().size(), 80u * 25u);

    std::string again;
    renderer.render(image, again);
    EXPECT_EQ(again, "");
}

TEST(Renderer, SecondRenderWritesOnlyTheChangedCells) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = main_screen();
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);

    ScreenImage changed = image;
    put(changed, 10, 5, "XYZ", 0x17);
    put(changed, 70, 5, "Q", 0x4F);
    put(changed, 0, 24, "Loading...", 0x0A);
    put(changed, 79, 12, "\x01", 0x1F);
    std::set<std::pair<int, int>> differing;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
            size_t i = static_cast<size_t>(row) * 80 + column;
            if (image.cells[i] != changed.cells[i]) differing.insert({column, row});
        }
    }
    out.clear();
    renderer.render(changed, out);
    model.apply(out);
    expect_model_shows(model, changed, 25);
    // Cells in between may be written again when that is cheaper than a
    // jump, but only within a few columns of a change on the same row.
    for (const auto& [column, row] : model.written()) {
        bool near_change = false;
        for (int ahead = 0; ahead <= 4; ++ahead) near_change |= differing.count({column + ahead, row}) > 0;
        EXPECT_TRUE(near_change) << "wrote unchanged cell " << column << "," << row;
    }
    for (const auto& cell : differing) EXPECT_TRUE(model.written().count(cell)) << cell.first << "," << cell.second;
}

struct ColourCase {
    uint8_t attribute;
    const char* foreground;
    const char* background;
    bool blink;
};

TEST(Renderer, ClassicColoursSwapRedAndBlueAndKeepBlink) {
    const ColourCase cases[] = {
        {0x07, "37", "40", false}, {0x1E, "93", "44", false}, {0x4F, "97", "41", false},
        {0x0A, "92", "40", false}, {0x0C, "91", "40", false}, {0x06, "33", "40", false},
        {0x31, "34", "46", false}, {0x08, "90", "40", false}, {0x9C, "91", "44", true},
        {0xF0, "30", "47", true},  {0x65, "35", "43", false},
    };
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = blank_image(25);
    for (size_t i = 0; i < std::size(cases); ++i) put(image, static_cast<int>(i), 3, "x", cases[i].attribute);
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& cell = model.at(static_cast<int>(i), 3);
        EXPECT_EQ(cell.sgr_foreground, cases[i].foreground) << std::hex << int(cases[i].attribute);
        EXPECT_EQ(cell.sgr_background, cases[i].background) << std::hex << int(cases[i].attribute);
        EXPECT_EQ(cell.blink, cases[i].blink) << std::hex << int(cases[i].attribute);
    }
}

TEST(Renderer, TrueColourComesFromThePaletteAndDac) {
    Renderer renderer(ColourMode::truecolor);
    renderer.resize(80, 25);
    ScreenImage image = blank_image(25);
    image.colours[1] = Rgb{10, 20, 30};
    image.colours[14] = Rgb{200, 100, 50};
    put(image, 5, 5, "a", 0x1E);
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);
    EXPECT_EQ(model.at(5, 5).sgr_foreground, "200,100,50");
    EXPECT_EQ(model.at(5, 5).sgr_background, "10,20,30");
    EXPECT_EQ(model.at(6, 5).sgr_foreground, "170,170,170");
}

TEST(Renderer, ClassicColoursFollowAChangedPaletteToTheNearest) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = blank_image(25);
    image.colours[7] = Rgb{0, 0, 8};  // faded nearly to black
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);
    EXPECT_EQ(model.at(0, 0).sgr_foreground, "30");
}

TEST(Renderer, EveryCharacterCodeIsDrawnAsItsGlyph) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = blank_image(25);
    for (int code = 0; code < 256; ++code) image.cells[code] = static_cast<uint16_t>(0x0700 | code);
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);  // fails on any raw control byte
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(model.at(code % 80, code / 80).glyph, cp437_to_unicode(static_cast<uint8_t>(code))) << code;
    }
}

struct BrailleCase {
    const char* what;
    int height;
    std::vector<std::pair<int, uint8_t>> lines;  // scan line, pixels
    char32_t expected;
};

TEST(Renderer, RedefinedGlyphsBecomeBraille) {
    const BrailleCase cases[] = {
        {"empty", 16, {}, 0x2800},
        {"top left pixel", 16, {{0, 0x80}}, 0x2801},
        {"top right pixel", 16, {{3, 0x01}}, 0x2808},
        {"bottom left pixel", 16, {{15, 0x10}}, 0x2840},
        {"bottom right pixel", 16, {{12, 0x08}}, 0x2880},
        {"second block, left", 16, {{4, 0x20}}, 0x2802},
        {"third block, right", 16, {{11, 0x02}}, 0x2820},
        {"a horizontal line", 16, {{7, 0xFF}}, 0x2812},
        {"8-line font, bottom left", 8, {{7, 0x80}}, 0x2840},
        {"8-line font, second block right", 8, {{2, 0x04}}, 0x2810},
    };
    for (const BrailleCase& c : cases) {
        uint8_t glyph[32] = {};
        for (const auto& [line, pixels] : c.lines) glyph[line] = pixels;
        EXPECT_EQ(uint32_t{braille_of_glyph(glyph, c.height)}, uint32_t{c.expected}) << c.what;
    }
    uint8_t full[32];
    std::fill(std::begin(full), std::end(full), 0xFF);
    EXPECT_EQ(uint32_t{braille_of_glyph(full, 16)}, 0x28FFu);
}

TEST(Renderer, CursorIsShownWhereTheProgramPutsItAndHidden) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    ScreenImage image = main_screen();
    image.cursor_visible = true;
    image.cursor_column = 12;
    image.cursor_row = 24;
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 25);
    model.apply(out);
    EXPECT_TRUE(model.cursor_shown());
    EXPECT_EQ(model.cursor_column(), 12);
    EXPECT_EQ(model.cursor_row(), 24);

    image.cursor_column = 13;
    out.clear();
    renderer.render(image, out);
    model.apply(out);
    EXPECT_EQ(model.cursor_column(), 13);
    EXPECT_TRUE(model.written().empty());

    image.cursor_visible = false;
    out.clear();
    renderer.render(image, out);
    model.apply(out);
    EXPECT_FALSE(model.cursor_shown());
}

TEST(Renderer, NarrowTerminalShowsOneLineUntilWidened) {
    Renderer renderer(ColourMode::classic16);
    ScreenImage image = main_screen();
    renderer.resize(60, 25);
    std::string out;
    renderer.render(image, out);
    TerminalModel narrow(60, 25);
    narrow.apply(out);
    EXPECT_EQ(narrow.row_text(0).substr(0, 39), Renderer::NARROW_MESSAGE);
    for (int row = 1; row < 25; ++row) EXPECT_EQ(narrow.row_text(row), std::string(60, ' ')) << row;
    EXPECT_FALSE(narrow.cursor_shown());

    renderer.resize(80, 25);
    out.clear();
    renderer.render(image, out);
    TerminalModel wide(80, 25);
    wide.apply(out);
    expect_model_shows(wide, image, 25);
}

TEST(Renderer, ShortTerminalKeepsStatusLineAndCursorRowInView) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 20);
    ScreenImage image = main_screen();
    put(image, 1, 21, "Row twenty-two", 0x17);
    image.cursor_visible = true;
    image.cursor_column = 3;
    image.cursor_row = 21;
    std::string out;
    renderer.render(image, out);
    TerminalModel model(80, 20);
    model.apply(out);
    EXPECT_EQ(model.row_text(19).substr(1, 28), "Saving SAMPLE01.RAW... Done.");
    // Rows 3-21 of the screen on terminal rows 0-18, the cursor on the last.
    EXPECT_EQ(model.row_text(18).substr(1, 14), "Row twenty-two");
    EXPECT_EQ(model.cursor_row(), 18);
    EXPECT_TRUE(model.cursor_shown());
    EXPECT_NE(model.row_text(0).find("rows 4-22 and 25 of 25 shown"), std::string::npos) << model.row_text(0);
}

TEST(Renderer, ShortTerminalFollowsTheRowKeptInView) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 24);
    ScreenImage image = blank_image(50);
    for (int row = 0; row < 50; ++row) put(image, 0, row, "line " + std::to_string(row + 1), 0x07);
    TerminalModel model(80, 24);
    auto render = [&] {
        std::string out;
        renderer.render(image, out);
        model.apply(out);
    };
    renderer.keep_row_in_view(39, 50);
    render();
    EXPECT_EQ(model.row_text(22).substr(0, 7), "line 40");
    EXPECT_EQ(model.row_text(23).substr(0, 7), "line 50");
    EXPECT_EQ(renderer.window_top(), 17);
    EXPECT_NE(model.row_text(0).find("rows 18-40 and 50 of 50 shown"), std::string::npos) << model.row_text(0);

    // Back up: the window scrolls only as far as it must.
    renderer.keep_row_in_view(2, 50);
    render();
    EXPECT_EQ(model.row_text(0).substr(0, 7), "line 3 ");
    EXPECT_EQ(model.row_text(23).substr(0, 7), "line 50");

    // A new mode forgets the row.
    image = blank_image(25);
    put(image, 0, 0, "top", 0x07);
    render();
    EXPECT_EQ(model.row_text(0).substr(0, 3), "top");
}

TEST(Renderer, TallerTerminalLeavesTheRestBlank) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(100, 30);
    ScreenImage image = main_screen();
    std::string out;
    renderer.render(image, out);
    TerminalModel model(100, 30);
    model.apply(out);
    expect_model_shows(model, image, 25);
    for (int row = 25; row < 30; ++row) EXPECT_EQ(model.row_text(row), std::string(100, ' '));
    EXPECT_EQ(model.row_text(3).substr(80), std::string(20, ' '));
}

TEST(Renderer, MovingTheHighlightWritesLittle) {
    for (ColourMode mode : {ColourMode::classic16, ColourMode::truecolor}) {
        Renderer renderer(mode);
        renderer.resize(80, 25);
        ScreenImage image = main_screen();
        set_attribute(image, LIST_COLUMN, 5, LIST_WIDTH, 0x70);
        std::string out;
        renderer.render(image, out);
        set_attribute(image, LIST_COLUMN, 5, LIST_WIDTH, 0x17);
        set_attribute(image, LIST_COLUMN, 6, LIST_WIDTH, 0x70);
        out.clear();
        renderer.render(image, out);
        EXPECT_LT(out.size(), 600u) << (mode == ColourMode::truecolor ? "truecolor" : "classic");
    }
}

TEST(Renderer, FullRepaintOfTheMainScreenStaysSmall) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 25);
    std::string out;
    renderer.render(main_screen(), out);
    EXPECT_LT(out.size(), 25u * 1024u);
}

// xterm's 256 colours: the standard colours as their nearest of the cube and
// the grey ramp, and a palette the program changed as its nearest too.
TEST(Renderer, Palette256ShowsTheNearestOfTheCubeAndGreys) {
    struct Case {
        const char* what;
        Rgb colour;
        int index;
    };
    const Case cases[] = {
        {"black", {0, 0, 0}, 16},
        {"blue", {0, 0, 170}, 19},
        {"brown", {170, 85, 0}, 130},
        {"light grey", {170, 170, 170}, 248},
        {"yellow", {255, 255, 85}, 227},
        {"white", {255, 255, 255}, 231},
        {"life's dark blue", {0, 0, 130}, 18},
        {"life's dark green: a dark grey, not black", {0, 44, 0}, 235},
    };
    for (const Case& c : cases) {
        Renderer renderer(ColourMode::palette256);
        renderer.resize(80, 25);
        ScreenImage image = blank_image(25);
        image.colours[3] = c.colour;
        put(image, 0, 0, "x", 0x30);
        std::string out;
        renderer.render(image, out);
        TerminalModel model(80, 25);
        model.apply(out);
        EXPECT_EQ(model.at(0, 0).sgr_background, "256:" + std::to_string(c.index)) << c.what;
    }
    EXPECT_EQ(xterm_256_colour(130), (Rgb{175, 95, 0}));
    EXPECT_EQ(xterm_256_colour(235), (Rgb{38, 38, 38}));
}

// The attribute controller's mode, as the program sets it: blinking, or
// sixteen backgrounds with bit 7 as their bright bit.
TEST(Renderer, BrightBackgroundsWhenBlinkingIsOff) {
    struct Case {
        bool blink_enabled;
        uint8_t attribute;
        const char* background;
        bool blink;
    };
    const Case cases[] = {
        {true, 0x9C, "44", true},   {false, 0x9C, "104", false}, {false, 0xF0, "107", false},
        {false, 0x70, "47", false}, {true, 0x70, "47", false},   {false, 0xC4, "101", false},
    };
    for (const Case& c : cases) {
        Renderer renderer(ColourMode::classic16);
        renderer.resize(80, 25);
        ScreenImage image = blank_image(25);
        image.blink_enabled = c.blink_enabled;
        put(image, 3, 3, "x", c.attribute);
        std::string out;
        renderer.render(image, out);
        TerminalModel model(80, 25);
        model.apply(out);
        EXPECT_EQ(model.at(3, 3).sgr_background, c.background) << std::hex << int(c.attribute) << " " << c.blink_enabled;
        EXPECT_EQ(model.at(3, 3).blink, c.blink) << std::hex << int(c.attribute) << " " << c.blink_enabled;
    }
}

ScreenImage numbered_lines(int rows) {
    ScreenImage image = blank_image(rows);
    for (int row = 0; row < rows; ++row) put(image, 0, row, "line " + std::to_string(row + 1), 0x07);
    return image;
}

TEST(Renderer, UserMovesTheViewByPagesAndItStopsAtTheEnds) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 24);
    ScreenImage image = numbered_lines(50);
    TerminalModel model(80, 24);
    auto render = [&] {
        std::string out;
        renderer.render(image, out);
        model.apply(out);
    };
    render();
    EXPECT_EQ(model.row_text(1).substr(0, 7), "line 2 ");
    EXPECT_NE(model.row_text(0).find(" rows 1-23 and 50 of 50 shown, Shift-PgUp/PgDn "), std::string::npos)
        << model.row_text(0);
    EXPECT_TRUE(renderer.short_view());
    EXPECT_EQ(renderer.view_page_rows(), 22);

    renderer.move_view(renderer.view_page_rows());
    render();
    EXPECT_EQ(model.row_text(0).substr(0, 7), "line 23");
    EXPECT_EQ(model.row_text(22).substr(0, 7), "line 45");
    EXPECT_EQ(model.row_text(23).substr(0, 7), "line 50");
    EXPECT_NE(model.row_text(0).find("rows 23-45 and 50 of 50 shown"), std::string::npos) << model.row_text(0);

    renderer.move_view(renderer.view_page_rows());
    render();
    EXPECT_EQ(renderer.window_top(), 26);  // rows 27-49 and the last
    EXPECT_EQ(model.row_text(22).substr(0, 7), "line 49");
    renderer.move_view(100);
    render();
    EXPECT_EQ(renderer.window_top(), 26);
    renderer.move_view(-3);
    render();
    EXPECT_EQ(renderer.window_top(), 23);
    renderer.move_view(-100);
    render();
    EXPECT_EQ(renderer.window_top(), 0);

    // A screen that fits has no view to move.
    renderer.resize(80, 50);
    TerminalModel tall(80, 50);
    std::string out;
    renderer.render(image, out);
    tall.apply(out);
    EXPECT_FALSE(renderer.short_view());
    EXPECT_EQ(tall.row_text(0).substr(0, 7), "line 1 ");
    EXPECT_EQ(tall.row_text(49).substr(0, 7), "line 50");
}

TEST(Renderer, MovedViewStaysUntilTheProgramWorksElsewhere) {
    Renderer renderer(ColourMode::classic16);
    renderer.resize(80, 24);
    ScreenImage image = numbered_lines(50);
    auto render = [&] {
        std::string out;
        renderer.render(image, out);
    };
    renderer.keep_row_in_view(39, 50);
    render();
    EXPECT_EQ(renderer.window_top(), 17);
    renderer.move_view(-10);
    render();
    render();
    EXPECT_EQ(renderer.window_top(), 7);  // the highlight did not move: the user's view stays
    renderer.keep_row_in_view(45, 50);
    render();
    EXPECT_EQ(renderer.window_top(), 23);  // it moved: the view follows it

    // Without a row kept in view, the rows the program changes are followed
    // when they fit the view; a change everywhere moves nothing.
    Renderer main_view(ColourMode::classic16);
    main_view.resize(80, 20);
    ScreenImage screen = numbered_lines(25);
    std::string out;
    main_view.render(screen, out);
    EXPECT_EQ(main_view.window_top(), 0);
    put(screen, 10, 21, "changed", 0x1E);
    put(screen, 10, 22, "changed", 0x1E);
    main_view.render(screen, out);
    EXPECT_EQ(main_view.window_top(), 4);  // rows 5-23 of the screen show rows 22 and 23
    put(screen, 10, 24, "status line", 0x0A);  // the last row is always shown: nothing to follow
    main_view.render(screen, out);
    EXPECT_EQ(main_view.window_top(), 4);
    put(screen, 10, 2, "changed", 0x1E);
    main_view.render(screen, out);
    EXPECT_EQ(main_view.window_top(), 2);
    for (int row = 0; row < 25; ++row) set_attribute(screen, 0, row, 80, 0x20);
    main_view.render(screen, out);
    EXPECT_EQ(main_view.window_top(), 2);
}

// The program's screens on the terminals people open: 80 x 24 first. The
// view shows every row that holds something while it fits; a message on the
// status line takes the place of the row above it; the note of the rows
// shown never covers the screen's text.
struct View {
    TerminalModel model;
    Renderer renderer;
    View(int columns, int rows) : model(columns, rows), renderer(ColourMode::classic16) { renderer.resize(columns, rows); }
    void render(const ScreenImage& image, uint64_t now_us = 0) {
        std::string out;
        renderer.render(image, out, now_us);
        model.apply(out);
    }
    // The terminal row that shows the note, -1 when none does.
    int note_row() const {
        for (int row = 0; row < rows(); ++row) {
            if (model.row_text(row).find(" rows ") != std::string::npos) return row;
        }
        return -1;
    }
    int rows() const { return static_cast<int>(model.rows()); }
};

// Every cell of text row `text_row` that shows something is on terminal row
// `terminal_row` as it is on the screen: nothing of it is covered.
void expect_row_shown(const View& view, const ScreenImage& image, int terminal_row, int text_row) {
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        char32_t glyph = image.glyphs[image.cells[static_cast<size_t>(text_row) * TEXT_COLUMNS + column] & 0xFF];
        if (glyph == U' ' || glyph == 0x2800) continue;
        ASSERT_EQ(uint32_t{view.model.at(column, terminal_row).glyph}, uint32_t{glyph})
            << "text row " << text_row + 1 << ", column " << column + 1 << " on terminal row " << terminal_row + 1
            << ": " << view.model.row_text(terminal_row);
    }
}

TEST(RendererShortView, MainScreenOn80x24ShowsRows1To24AndAMessageInPlaceOfRow24) {
    View view(80, 24);
    ScreenImage image = wavepick_main_screen();
    view.render(image);
    // The status line is empty: rows 1-24 fit, the info panel's last row
    // ("mAster vol", "Output dir") included, and there is nothing to note.
    EXPECT_FALSE(view.renderer.short_view());
    for (int row = 0; row < 24; ++row) expect_row_shown(view, image, row, row);
    EXPECT_EQ(view.model.row_text(23).substr(0, 27), "mAster vol: 255 Output dir:");
    EXPECT_EQ(view.note_row(), -1);

    // A message: it stands on the bottom row instead of row 24, the view
    // notes so where it covers nothing (not over "LT sAve eXit").
    ScreenImage with_message = image;
    show_status_message(with_message, "Saving SAMPLE1.SMP... Done.");
    view.render(with_message);
    EXPECT_TRUE(view.renderer.short_view());
    for (int row = 0; row < 23; ++row) expect_row_shown(view, with_message, row, row);
    expect_row_shown(view, with_message, 23, 24);
    EXPECT_EQ(view.model.row_text(23).substr(0, 27), "Saving SAMPLE1.SMP... Done.");
    int note = view.note_row();
    ASSERT_GE(note, 0);
    EXPECT_NE(view.model.row_text(note).find("rows 1-23 and 25 of 25"), std::string::npos) << view.model.row_text(note);
    EXPECT_EQ(view.model.row_text(0).substr(47), image_row_text(image, 0).substr(47));

    // The message goes: row 24 is back, the note gone.
    view.render(image);
    EXPECT_FALSE(view.renderer.short_view());
    expect_row_shown(view, image, 23, 23);
    EXPECT_EQ(view.note_row(), -1);
}

TEST(RendererShortView, FileSelectorOn80x24FollowsTheHighlightAndShowsThePromptRow) {
    View view(80, 24);
    ScreenImage image = file_selector_screen(40);
    view.render(image);
    // Row 50 is empty: the view is rows 1-24 and says so beside the names,
    // not over "(C)hange dir. (M)ask: *.*".
    EXPECT_TRUE(view.renderer.short_view());
    for (int row = 0; row < 24; ++row) expect_row_shown(view, image, row, row);
    int note = view.note_row();
    ASSERT_GE(note, 0);
    EXPECT_NE(view.model.row_text(note).find(" rows 1-24 of 50 shown, Shift-PgUp/PgDn "), std::string::npos)
        << view.model.row_text(note);

    // The highlight on entry 35 (row 36): the view follows it.
    view.renderer.keep_row_in_view(35, 50);
    view.render(image);
    EXPECT_EQ(view.renderer.window_top(), 12);
    for (int row = 0; row < 24; ++row) expect_row_shown(view, image, row, row + 12);
    note = view.note_row();
    ASSERT_GE(note, 0);
    EXPECT_NE(view.model.row_text(note).find("rows 13-36 of 50"), std::string::npos) << view.model.row_text(note);

    // "Change to directory:" on row 50 with the cursor behind it: the row
    // comes to the bottom, the highlight stays in view above it.
    ScreenImage prompt = image;
    put(prompt, 0, 49, "Change to directory: ", 0x07);
    prompt.cursor_visible = true;
    prompt.cursor_row = 49;
    prompt.cursor_column = 21;
    view.render(prompt);
    expect_row_shown(view, prompt, 23, 49);
    EXPECT_EQ(view.model.cursor_row(), 23);
    EXPECT_EQ(view.model.cursor_column(), 21);
    int top = view.renderer.window_top();
    EXPECT_LE(top, 35);
    EXPECT_GE(top + 22, 35);
    for (int row = 0; row < 23; ++row) expect_row_shown(view, prompt, row, row + top);
}

TEST(RendererShortView, HelpScreenFitsA49RowTerminalAndNotesItsRowsOn24) {
    ScreenImage image = help_screen();
    View tall(80, 49);
    tall.render(image);
    EXPECT_FALSE(tall.renderer.short_view());
    for (int row = 0; row < 49; ++row) expect_row_shown(tall, image, row, row);
    EXPECT_EQ(tall.note_row(), -1);

    View view(80, 24);
    view.render(image);
    for (int row = 0; row < 24; ++row) expect_row_shown(view, image, row, row);
    EXPECT_EQ(view.note_row(), 0);  // over the life cells above the frame
    // The life cells change everywhere: the view stays, and the user moves it.
    for (int row = 0; row < 50; ++row) set_attribute(image, 0, row, 3, 0x40);
    view.render(image);
    EXPECT_EQ(view.renderer.window_top(), 0);
    view.renderer.move_view(view.renderer.view_page_rows());
    view.render(image);
    EXPECT_EQ(view.renderer.window_top(), 23);
    for (int row = 0; row < 24; ++row) expect_row_shown(view, image, row, row + 23);
    int note = view.note_row();
    ASSERT_GE(note, 0);
    EXPECT_NE(view.model.row_text(note).find("rows 24-47 of 50"), std::string::npos) << view.model.row_text(note);

    // 80 x 50 on 49 rows with a message: rows 1-48, then the message.
    ScreenImage with_message = help_screen();
    show_status_message(with_message, "A message");
    tall.render(with_message);
    EXPECT_TRUE(tall.renderer.short_view());
    for (int row = 0; row < 48; ++row) expect_row_shown(tall, with_message, row, row);
    expect_row_shown(tall, with_message, 48, 49);
}

TEST(RendererShortView, NoteWithNoRoomShowsForAMomentAfterTheViewChanges) {
    // 294 names fill every row: no blanks wide enough anywhere.
    ScreenImage image = file_selector_screen(294);
    View view(80, 24);
    const uint64_t start = 5'000'000;
    view.render(image, start);
    EXPECT_EQ(view.note_row(), 0);
    EXPECT_EQ(view.renderer.redraw_due_us(), start + Renderer::NOTE_MOMENT_US);
    view.render(image, start + Renderer::NOTE_MOMENT_US - 1);
    EXPECT_EQ(view.note_row(), 0);
    view.render(image, start + Renderer::NOTE_MOMENT_US);
    EXPECT_EQ(view.note_row(), -1);
    expect_row_shown(view, image, 0, 0);
    EXPECT_EQ(view.renderer.redraw_due_us(), 0u);

    // Moving the view shows it again, for a moment.
    const uint64_t later = start + 10'000'000;
    view.renderer.move_view(5);
    view.render(image, later);
    EXPECT_NE(view.model.row_text(0).find("rows 6-28 and 50 of 50"), std::string::npos) << view.model.row_text(0);
    view.render(image, later + Renderer::NOTE_MOMENT_US);
    EXPECT_EQ(view.note_row(), -1);
    for (int row = 0; row < 23; ++row) expect_row_shown(view, image, row, row + 5);
}

// A terminal that is not UTF-8: each glyph in the locale's character set, the
// lines and blocks through the terminal's line-drawing set, else as ASCII.
enum class Drawing { none, vt100, shift_out };

LineDrawing line_drawing(Drawing drawing) {
    switch (drawing) {
        case Drawing::vt100: return vt100_line_drawing();
        case Drawing::shift_out: return line_drawing_of("\x0e", "\x0f", "qqxx", "\x1b)0");  // lines, no corners
        case Drawing::none: break;
    }
    return {};
}

// What is sent for the glyphs of `text` (code page 437) put on a screen
// already drawn: the bytes without the cursor moves and colours.
std::string bytes_of(TextEncoding encoding, Drawing drawing, const std::vector<char32_t>& glyphs) {
    Renderer renderer(ColourMode::classic16, encoding, line_drawing(drawing));
    renderer.resize(80, 25);
    ScreenImage image = blank_image(25);
    std::string out;
    renderer.render(image, out);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        image.glyphs[1 + i] = glyphs[i];
        image.cells[5 * 80 + 10 + i] = static_cast<uint16_t>(0x0700 | (1 + i));
    }
    out.clear();
    renderer.render(image, out);
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
            continue;
        }
        text += out[i];
    }
    return text;
}

TEST(RendererEncoding, EachGlyphInTheTerminalsOwnCharacters) {
    struct Case {
        const char* what;
        TextEncoding encoding;
        Drawing drawing;
        char32_t glyph;
        const char* bytes;
    };
    const TextEncoding utf8 = TextEncoding::utf8, latin1 = TextEncoding::latin1, ascii = TextEncoding::ascii;
    const Case cases[] = {
        {"e acute, UTF-8", utf8, Drawing::none, 0xE9, "\xC3\xA9"},
        {"e acute, Latin-1", latin1, Drawing::vt100, 0xE9, "\xE9"},
        {"e acute, ASCII", ascii, Drawing::vt100, 0xE9, "e"},
        {"pound, Latin-1", latin1, Drawing::vt100, 0xA3, "\xA3"},
        {"pound, ASCII, line-drawing set", ascii, Drawing::vt100, 0xA3, "\x1b(0}\x1b(B"},
        {"pound, ASCII", ascii, Drawing::none, 0xA3, "L"},
        {"non-breaking space, Latin-1", latin1, Drawing::none, 0xA0, "\xA0"},
        {"non-breaking space, ASCII", ascii, Drawing::none, 0xA0, " "},
        {"double corner, line-drawing set", latin1, Drawing::vt100, 0x2554, "\x1b(0l\x1b(B"},
        {"double corner, none", latin1, Drawing::none, 0x2554, "+"},
        {"double corner, a set without corners", ascii, Drawing::shift_out, 0x2554, "+"},
        {"single line, shifted set", ascii, Drawing::shift_out, 0x2500, "\x0eq\x0f"},
        {"single line, none", ascii, Drawing::none, 0x2500, "-"},
        {"vertical line, none", ascii, Drawing::none, 0x2502, "|"},
        {"double line, none", ascii, Drawing::none, 0x2550, "="},
        {"light shade, line-drawing set", ascii, Drawing::vt100, 0x2591, "\x1b(0a\x1b(B"},
        {"full block, a set without one", ascii, Drawing::vt100, 0x2588, "#"},
        {"small square (the tag mark), none", latin1, Drawing::none, 0x25A0, "#"},
        {"Braille with dots (the scope)", ascii, Drawing::vt100, 0x2895, "#"},
        {"Braille without dots", latin1, Drawing::vt100, 0x2800, " "},
        {"alpha", latin1, Drawing::vt100, 0x03B1, "a"},
        {"smiling face", ascii, Drawing::none, 0x263A, "o"},
        {"right arrow, none", ascii, Drawing::none, 0x2192, ">"},
        {"no likeness at all", ascii, Drawing::none, 0x4E00, "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes_of(c.encoding, c.drawing, {c.glyph}), c.bytes) << c.what;

    // A run of lines is one stay in the set, and text after it is text.
    EXPECT_EQ(bytes_of(TextEncoding::ascii, Drawing::vt100, {U'a', 0x2554, 0x2550, 0x2550, 0x2557, U'b'}),
              "a\x1b(0lqqk\x1b(Bb");
}

TEST(RendererEncoding, EveryCodeOfAScreenStaysInTheTerminalsCharacterSet) {
    ScreenImage image = blank_image(25);
    for (int code = 0; code < 256; ++code) image.cells[code] = static_cast<uint16_t>(0x0700 | code);
    image.glyphs[0xDB] = 0x2895;  // a redefined character
    for (TextEncoding encoding : {TextEncoding::ascii, TextEncoding::latin1}) {
        for (Drawing drawing : {Drawing::none, Drawing::vt100}) {
            Renderer renderer(ColourMode::classic16, encoding, line_drawing(drawing));
            renderer.resize(80, 25);
            std::string out;
            renderer.render(image, out);
            std::string what = std::string(encoding == TextEncoding::ascii ? "ASCII" : "Latin-1") +
                               (drawing == Drawing::vt100 ? " with line drawing" : "");
            size_t high = 0;
            for (unsigned char byte : out) {
                EXPECT_TRUE(byte >= 0x20 || byte == 0x1B) << what << ": control byte " << int(byte);
                // Latin-1's own characters only: nothing of UTF-8's.
                if (byte >= 0x80) {
                    ++high;
                    EXPECT_TRUE(encoding == TextEncoding::latin1 && byte >= 0xA0) << what << ": byte " << int(byte);
                }
            }
            if (encoding == TextEncoding::latin1) {
                EXPECT_GT(high, 20u) << what;
            }
            if (drawing == Drawing::vt100) {
                // The set is left before the render ends.
                size_t entered = out.rfind("\x1b(0");
                ASSERT_NE(entered, std::string::npos) << what;
                EXPECT_NE(out.find("\x1b(B", entered), std::string::npos) << what;
            }
            // The same screen again costs nothing.
            std::string again;
            renderer.render(image, again);
            EXPECT_EQ(again, "") << what;
        }
    }
}

}  // namespace
