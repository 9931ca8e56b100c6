// Editing one value of the current sample or of the program settings on the
// main screen.
#pragma once
#include <cstdint>

// Field numbers, as the command loop passes them.
enum EditField : uint8_t {
    FIELD_NAME = 1,           // Alt-N
    FIELD_FILE_NAME = 2,      // Alt-F
    FIELD_VOLUME = 3,         // Alt-V
    FIELD_RATE = 4,           // Alt-H
    FIELD_LOOP_START = 5,     // Alt-S
    FIELD_LOOP_END = 6,       // Alt-E
    FIELD_OUTPUT_DIR = 7,     // Alt-O
    FIELD_MASTER_VOLUME = 8,  // Alt-A
};

// Prompts on the status line, reads a new line of text in the field's place
// of the info panel, converts and stores it, and asks for a full redraw.
// Numbers other than 1 to 8 do nothing.
void edit_field(uint8_t field);
