// What a terminal's compiled terminfo description says about its colours
// and its line-drawing set, read straight from the file (the format of ncurses' tic, the classic and
// the 32-bit one, with its extended capabilities).
#pragma once
#include <string>
#include <vector>

struct TerminfoColours {
    bool found = false;
    int colours = 0;          // max_colors ("colors"); 0 when not given
    bool direct = false;      // 24-bit colour: the extended "RGB" or "Tc" flag
};

struct TerminfoLineDrawing {
    bool found = false;     // a description was read
    std::string enter;      // enter_alt_charset_mode ("smacs")
    std::string leave;      // exit_alt_charset_mode ("rmacs")
    std::string pairs;      // acs_chars ("acsc")
    std::string enable;     // ena_acs ("enacs")
};

// The places ncurses looks in, in its order: $TERMINFO, ~/.terminfo, each of
// $TERMINFO_DIRS, then the system's folders.
std::vector<std::string> terminfo_places();

// The description of `term` from the first place that has it.
TerminfoColours terminfo_colours(const std::string& term, const std::vector<std::string>& places);
// The colours a compiled description holds (an empty result when the bytes
// are no description).
TerminfoColours terminfo_colours_of(const std::vector<unsigned char>& bytes);

// The line-drawing strings of the description of `term`, and of the bytes
// of a compiled description.
TerminfoLineDrawing terminfo_line_drawing(const std::string& term, const std::vector<std::string>& places);
TerminfoLineDrawing terminfo_line_drawing_of(const std::vector<unsigned char>& bytes);
