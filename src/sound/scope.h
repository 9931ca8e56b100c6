// The scope: a 128 x 32 pixel picture of the waveform around the play
// position, drawn into 32 redefined characters of the text font and shown
// as two rows of sixteen at rows 18-19, columns 64-79.
#pragma once
#include <cstdint>

constexpr int SCOPE_BITMAP_SIZE = 512;
constexpr int SCOPE_COLUMNS = 16;  // of 8 pixels each
constexpr int SCOPE_ROWS = 32;
constexpr int SCOPE_GLYPHS = 32;
constexpr int SCOPE_FIRST_ROW = 18;
constexpr int SCOPE_FIRST_COLUMN = 64;

// Column c (0-15), row r (0-31, 0 at the top) is byte c * 32 + r; bit 7 is
// the leftmost pixel. Bytes 16g to 16g + 15 are the scanlines of glyph g.
extern uint8_t scope_bitmap[SCOPE_BITMAP_SIZE];

// Copies the bitmap into the glyphs scope_glyph_base to scope_glyph_base + 31.
void scope_upload();
// A line across the full width on the sixteenth row.
void scope_flat_line();
// Blank glyphs, their codes written into the text screen (characters
// only), then the flat line.
void scope_place();
// Moves the scope to codes 1-32 when a sample name uses a code of
// 0xC0-0xDD; never moves it back.
void choose_scope_glyphs();
// The play loops redraw the picture at most once a display frame (70 Hz):
// more often would never be seen, only sent to the terminal again. True
// when a frame has passed since the last time it said so.
bool scope_frame_due();
// The 64 bytes of UltraSound memory from voice 0's position, two pixels a
// byte joined into a line.
void scope_draw_gus();
// The 128 bytes around the Sound Blaster's DMA position, one pixel a byte.
void scope_draw_sb();
