#include "rip/text_escape.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is not one (overlong
// forms and surrogates are not UTF-8 either).
size_t utf8_sequence(const std::string& text, size_t at) {
    Utf8Char decoded = utf8_decode(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    return decoded.valid ? decoded.length : 0;
}

// Characters that reorder the text around them on a terminal that follows
// the bidirectional rules: an override (U+202E) makes "dom.3pm" of a name
// show as "mp3.mod". The embeddings, overrides and isolates.
bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// A C0 control, DEL, a C1 control or a bidirectional control, for a
// character decoded whole.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || is_bidi_control(c); }

}  // namespace

bool is_unsafe_character(const std::string& text, size_t at, size_t& length) {
    Utf8Char decoded = utf8_decode(reinterpret_cast<const uint8_t*>(text.data()) + at, text.size() - at);
    if (!decoded.valid || decoded.length == 0) {
        length = 1;
        return true;
    }
    length = decoded.length;
    return is_control(decoded.character);
}

std::string glyph_text(const char* field, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && field[i] != 0; ++i) out += cp437_to_utf8(uint8_t(field[i]));
    return out;
}

std::string field_as_utf8(const char* field, size_t size) {
    // The same conversion saving gives a file name on its way to the host.
    std::string bounded(field, strnlen(field, size));
    std::string out(bounded.size() * 3 + 1, '\0');
    typed_text_to_host(bounded.c_str(), out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string printable(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // A byte that is no part of UTF-8 (a raw 0x9B is the 8-bit CSI),
        // a C0 control, DEL, a C1 control in UTF-8 and a bidirectional
        // control all become '?'.
        size_t length = 0;
        if (is_unsafe_character(text, i, length)) {
            out += '?';
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string json_string(const std::string& utf8) {
    std::string out = "\"";
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t c = uint8_t(utf8[i]);
        size_t length = utf8_sequence(utf8, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (size_t skipped = 0; is_unsafe_character(utf8, i, skipped)) {
            // JSON needs only C0 escaped; the C1 and the bidirectional
            // controls are escaped too, so that the document shown on a
            // terminal reorders and controls nothing.
            Utf8Char decoded = utf8_decode(reinterpret_cast<const uint8_t*>(utf8.data()) + i, utf8.size() - i);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(decoded.character));
            out += escape;
        } else {
            out.append(utf8, i, length);
        }
        i += length;
    }
    return out + "\"";
}

size_t utf8_length(const std::string& text) {
    size_t count = 0;
    for (char c : text) {
        if ((uint8_t(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}
