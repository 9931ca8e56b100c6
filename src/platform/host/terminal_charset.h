// The characters a terminal takes: UTF-8, or a character set of one byte a
// character (the locale's), where the lines and blocks of code page 437 are
// drawn with the terminal's line-drawing set and the rest as look-alikes.
#pragma once
#include <array>
#include <string>

enum class TextEncoding {
    utf8,    // every glyph as UTF-8
    latin1,  // ISO-8859-1: its own characters as their bytes, the rest as ascii
    ascii,   // lines and blocks through the line-drawing set when there is one, else ASCII look-alikes
};

// The encoding of a character set named as nl_langinfo(CODESET) names it.
TextEncoding text_encoding_of_codeset(const char* codeset);
// The encoding of the user's locale (LC_ALL, LC_CTYPE, LANG), read without
// changing the process's own. A locale the system does not have is judged
// by its name.
TextEncoding locale_text_encoding();

// A terminal's line-drawing set, as terminfo describes it (smacs, rmacs,
// acsc, enacs): what switches to it and back, and the character that draws
// each of the VT100's line-drawing characters (0 where the terminal has none).
struct LineDrawing {
    std::string enter;   // into the set
    std::string leave;   // back to the normal characters
    std::string enable;  // sent once, before the set is used (may be empty)
    std::array<char, 128> characters{};
    bool available() const { return !enter.empty() && !leave.empty(); }
};

// A line-drawing set from terminfo's strings; `pairs` is acsc: VT100
// character, then the terminal's, for each one the terminal has.
LineDrawing line_drawing_of(const std::string& enter, const std::string& leave, const std::string& pairs,
                            const std::string& enable = "");
// The VT100's own: the DEC special graphics (ESC ( 0, ESC ( B).
LineDrawing vt100_line_drawing();

// The VT100 line-drawing character that draws `glyph` or a glyph close to
// it (double lines as single ones), 0 when none does.
char vt100_line_character(char32_t glyph);
// An ASCII character that stands for `glyph`: the letter without its
// accent, '+' '-' '|' for lines, '#' for blocks and set Braille dots, '?'
// for what has no likeness.
char ascii_look_alike(char32_t glyph);
