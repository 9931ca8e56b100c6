#include "platform/host/terminal_charset.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/dos/cp437.h"

namespace {

// A character set's name in capitals without '-' and '_' ("ISO_8859-1" and
// "iso88591" are the same set).
std::string plain_name(const char* name) {
    std::string plain;
    for (; *name != '\0'; ++name) {
        if (*name == '-' || *name == '_') continue;
        plain += static_cast<char>(std::toupper(static_cast<unsigned char>(*name)));
    }
    return plain;
}

// What each code of code page 437 looks like in ASCII; the printable ASCII
// codes stand for themselves and are not looked up here.
constexpr char LOOK_ALIKE[257] =
    " oo****o#o#????*"   // 0_: blank, faces, suits, bullets, signs
    "><|!PS-|^v><L-^v"   // 1_: triangles, arrows, pilcrow, section
    "                "   // 2_-7_: ASCII
    "                "
    "                "
    "                "
    "                "
    "               ?"   // 7F: the house, shown as a glyph
    "CueaaaaceeeiiiAA"   // 8_: accented letters
    "EaAooouuyOUcLYPf"   // 9_
    "aiounNao?--%%!<>"   // A_
    "###|++++++|+++++"   // B_: shades, lines and corners
    "++++-++++++++=++"   // C_
    "+++++++++++#####"   // D_: corners, blocks
    "aBGpSsutFTOd?fen"   // E_: Greek and mathematics
    "=+><||/~o..vn2# ";  // F_

}  // namespace

TextEncoding text_encoding_of_codeset(const char* codeset) {
    if (codeset == nullptr) return TextEncoding::ascii;
    std::string name = plain_name(codeset);
    if (name == "UTF8") return TextEncoding::utf8;
    if (name == "ISO88591" || name == "LATIN1" || name == "ISO885911987") return TextEncoding::latin1;
    return TextEncoding::ascii;
}

TextEncoding locale_text_encoding() {
    // newlocale and nl_langinfo_l, not setlocale: the rest of the process
    // keeps the "C" locale it relies on (for what isalpha and printf do).
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user != static_cast<locale_t>(nullptr)) {
        TextEncoding encoding = text_encoding_of_codeset(nl_langinfo_l(CODESET, user));
        freelocale(user);
        return encoding;
    }
    // A locale the system lacks: the C library would fall back to "C", but
    // a name that says UTF-8 means a terminal that takes it.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string name = plain_name(value);
        return name.find("UTF8") != std::string::npos ? TextEncoding::utf8 : TextEncoding::ascii;
    }
    return TextEncoding::ascii;
}

LineDrawing line_drawing_of(const std::string& enter, const std::string& leave, const std::string& pairs,
                            const std::string& enable) {
    LineDrawing drawing;
    drawing.enter = enter;
    drawing.leave = leave;
    drawing.enable = enable;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        unsigned char vt100 = static_cast<unsigned char>(pairs[i]);
        if (vt100 < 0x80 && pairs[i + 1] != '\0') drawing.characters[vt100] = pairs[i + 1];
    }
    return drawing;
}

LineDrawing vt100_line_drawing() {
    return line_drawing_of("\x1b(0", "\x1b(B", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~");
}

char vt100_line_character(char32_t glyph) {
    // The double and mixed lines U+2550-256C come in threes per shape:
    // down-right corners, down-left, up-right, up-left, then the tees and
    // the cross.
    if (glyph >= 0x2552 && glyph <= 0x256C) return "lllkkkmmmjjjtttuuuwwwvvvnnn"[glyph - 0x2552];
    switch (glyph) {
        case 0x2500: case 0x2550: return 'q';  // horizontal
        case 0x2502: case 0x2551: return 'x';  // vertical
        case 0x250C: return 'l';
        case 0x2510: return 'k';
        case 0x2514: return 'm';
        case 0x2518: return 'j';
        case 0x251C: return 't';
        case 0x2524: return 'u';
        case 0x252C: return 'w';
        case 0x2534: return 'v';
        case 0x253C: return 'n';
        case 0x2591: case 0x2592: case 0x2593: return 'a';  // shades: the checkerboard
        case 0x2588: case 0x25A0: return '0';               // solid block, small square
        case 0x2666: return '`';                            // diamond
        case 0x00B0: return 'f';
        case 0x00B1: return 'g';
        case 0x2264: return 'y';
        case 0x2265: return 'z';
        case 0x03C0: return '{';
        case 0x00A3: return '}';
        case 0x00B7: case 0x2219: case 0x2022: return '~';  // dots
        case 0x2192: case 0x25BA: return '+';               // right arrow
        case 0x2190: case 0x25C4: return ',';               // left arrow
        case 0x2191: case 0x25B2: return '-';               // up arrow
        case 0x2193: case 0x25BC: return '.';               // down arrow
        default: return 0;
    }
}

char ascii_look_alike(char32_t glyph) {
    if (glyph >= 0x20 && glyph < 0x7F) return static_cast<char>(glyph);
    if (glyph >= 0x2800 && glyph <= 0x28FF) return glyph == 0x2800 ? ' ' : '#';  // Braille: dots or none
    if (glyph == 0x00A0) return ' ';
    int code = unicode_to_cp437(glyph);
    if (code < 0 || code >= 256) return '?';
    return LOOK_ALIKE[code];
}
