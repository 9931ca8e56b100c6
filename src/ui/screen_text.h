// Text written as code page 437 glyphs straight into text memory at the
// console cursor. Unlike console output no byte acts on the layout: a bell,
// a line feed or a carriage return in a sample name is just its glyph, and
// nothing ever wraps or scrolls.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SCREEN_COLUMNS = 80;
constexpr int TEXT_ROW_BYTES = 160;

// Byte address of a cell's character in text memory (1-based column, row).
uint32_t text_cell_address(int column, int row);

// One glyph and its attribute into a cell; the cursor does not move.
// Cells outside the 50 rows of text are not written.
void put_glyph_at(int column, int row, uint8_t character, uint8_t attribute);

// Writes at most `count` bytes of `text`, stopping at its NUL, padded with
// blanks to `width` (0: no padding), never beyond `last_column` of the row.
// The cursor ends behind the text (at most at column 80). Returns the number
// of cells written.
int put_glyphs(const char* text, size_t count, int width = 0, int last_column = SCREEN_COLUMNS);

// Host texts (file and directory names) are UTF-8: each character becomes
// its code page 437 glyph, or "?" when code page 437 has none. Cut to `count`
// characters and padded like put_glyphs.
int put_host_text(const char* text, size_t count, int width = 0, int last_column = SCREEN_COLUMNS);

// The number of characters of a UTF-8 host text, as put_host_text counts them.
size_t host_text_length(const char* text);
// The glyphs of the first `count` characters of a host text; returns how
// many were stored in `out` (no NUL is added).
size_t host_text_glyphs(const char* text, char* out, size_t count);

// Text typed on the keyboard is code page 437; host names are UTF-8. Bytes
// below 0x80 stay as they are, the others become their UTF-8 form. The result
// is cut to fit `size` bytes with its NUL.
void typed_text_to_host(const char* text, char* out, size_t size);
