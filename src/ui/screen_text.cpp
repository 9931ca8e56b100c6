#include "ui/screen_text.h"

#include <cstring>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/memory.h"

namespace {

constexpr int TEXT_ROWS = 50;

uint8_t cp437_from_unicode(uint32_t code_point) {
    int code = unicode_to_cp437(char32_t(code_point));
    return code < 0 ? '?' : uint8_t(code);
}

// Decodes one UTF-8 character at text, advancing it, and gives its glyph.
// A byte that does not start a well-formed sequence shows as its own code
// page 437 glyph, so names in other encodings still show one glyph a byte.
uint8_t next_host_glyph(const char*& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    uint8_t lead = bytes[0];
    int extra = 0;
    if (lead >= 0xC2 && lead < 0xE0) extra = 1;
    else if (lead >= 0xE0 && lead < 0xF0) extra = 2;
    else if (lead >= 0xF0 && lead < 0xF5) extra = 3;
    if (lead < 0x80 || extra == 0) {
        text += 1;
        return lead;
    }
    uint32_t code_point = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            text += 1;
            return lead;
        }
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    }
    text += 1 + extra;
    return cp437_from_unicode(code_point);
}

// Writes glyphs from the cursor on, up to last_column; cursor ends behind.
template <typename NextGlyph>
int write_glyphs(NextGlyph next, int width, int last_column) {
    int column = console_column();
    int row = console_row();
    uint8_t attribute = console_attribute();
    if (last_column > SCREEN_COLUMNS) last_column = SCREEN_COLUMNS;
    int written = 0;
    uint8_t glyph = 0;
    while (column <= last_column && next(glyph)) {
        put_glyph_at(column++, row, glyph, attribute);
        ++written;
    }
    while (column <= last_column && written < width) {
        put_glyph_at(column++, row, ' ', attribute);
        ++written;
    }
    console_goto(column <= SCREEN_COLUMNS ? column : SCREEN_COLUMNS, row);
    return written;
}

}  // namespace

uint32_t text_cell_address(int column, int row) {
    return TEXT_MEMORY + uint32_t(column - 1) * 2 + uint32_t(row - 1) * TEXT_ROW_BYTES;
}

void put_glyph_at(int column, int row, uint8_t character, uint8_t attribute) {
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > TEXT_ROWS) return;
    uint32_t address = text_cell_address(column, row);
    mem_write8(address, character);
    mem_write8(address + 1, attribute);
}

int put_glyphs(const char* text, size_t count, int width, int last_column) {
    size_t taken = 0;
    return write_glyphs(
        [&](uint8_t& glyph) {
            if (taken >= count || text[taken] == 0) return false;
            glyph = uint8_t(text[taken++]);
            return true;
        },
        width, last_column);
}

int put_host_text(const char* text, size_t count, int width, int last_column) {
    size_t taken = 0;
    return write_glyphs(
        [&](uint8_t& glyph) {
            if (taken >= count || *text == 0) return false;
            glyph = next_host_glyph(text);
            ++taken;
            return true;
        },
        width, last_column);
}

size_t host_text_glyphs(const char* text, char* out, size_t count) {
    size_t stored = 0;
    while (stored < count && *text != 0) out[stored++] = char(next_host_glyph(text));
    return stored;
}

size_t host_text_length(const char* text) {
    size_t length = 0;
    while (*text != 0) {
        next_host_glyph(text);
        ++length;
    }
    return length;
}

void typed_text_to_host(const char* text, char* out, size_t size) {
    if (size == 0) return;
    size_t used = 0;
    for (; *text != 0; ++text) {
        uint8_t code = uint8_t(*text);
        const char* bytes = code < 0x80 ? nullptr : cp437_to_utf8(code);
        size_t length = bytes == nullptr ? 1 : std::strlen(bytes);
        if (used + length + 1 > size) break;
        if (bytes == nullptr) {
            out[used] = char(code);
        } else {
            std::memcpy(out + used, bytes, length);
        }
        used += length;
    }
    out[used] = 0;
}
