// A framed one-line notice over rows 21-23 of whatever screen is shown.
#pragma once
#include <cstdint>

// Draws the box with `text` in `colour` (the frame in dark grey), waits for
// a key and returns its code (the second code of an extended key). The box
// stays until something draws over it. Texts too long for the 80 columns
// are cut.
uint16_t message_box(const char* text, uint8_t colour);

constexpr int MESSAGE_BOX_TOP_ROW = 21;
constexpr int MESSAGE_BOX_LONGEST_TEXT = 70;  // the widest box that still ends in column 80
int message_box_left_column(int text_length);
