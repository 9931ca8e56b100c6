// The hidden screen: the greetings text rolls up from below the main screen
// and the main screen follows it back in, moved only by the VGA's display
// start and preset row scan registers.
#pragma once
#include <cstdint>

// Alt-G then Alt-V on the main screen. A key stops the roll at the end of
// the current text row; the key is consumed. Leaves the display start and
// the preset row scan at 0, the main screen untouched.
void credits_roll();

// The first character cell the display shows (CRT controller 0x0C/0x0D).
void set_display_start(uint16_t cell);

// Waits for the next start of a vertical retrace: first for any retrace in
// progress to end, then for the next one to begin.
void wait_for_retrace_start();
