// The main screen's interaction: keys in, one action each, then the list
// and the side panel brought up to date.
#pragma once
#include <cstdint>

// Key codes: the character alone when it is not 0, else the whole BIOS
// value (scan code times 256).
constexpr uint16_t KEY_ENTER = 0x000D;
constexpr uint16_t KEY_ESCAPE = 0x001B;
constexpr uint16_t KEY_CTRL_C = 0x0003;
constexpr uint16_t KEY_SPACE = 0x0020;
constexpr uint16_t KEY_OCTAVE_UP = 0x002A;    // "*"
constexpr uint16_t KEY_OCTAVE_DOWN = 0x002F;  // "/"
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_PAGE_UP = 0x4900;
constexpr uint16_t KEY_PAGE_DOWN = 0x5100;
constexpr uint16_t KEY_HOME = 0x4700;
constexpr uint16_t KEY_END = 0x4F00;
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_ALT_A = 0x1E00;
constexpr uint16_t KEY_ALT_C = 0x2E00;
constexpr uint16_t KEY_ALT_D = 0x2000;
constexpr uint16_t KEY_ALT_E = 0x1200;
constexpr uint16_t KEY_ALT_F = 0x2100;
constexpr uint16_t KEY_ALT_G = 0x2200;
constexpr uint16_t KEY_ALT_H = 0x2300;
constexpr uint16_t KEY_ALT_L = 0x2600;
constexpr uint16_t KEY_ALT_M = 0x3200;
constexpr uint16_t KEY_ALT_N = 0x3100;
constexpr uint16_t KEY_ALT_O = 0x1800;
constexpr uint16_t KEY_ALT_P = 0x1900;
constexpr uint16_t KEY_ALT_R = 0x1300;
constexpr uint16_t KEY_ALT_S = 0x1F00;
constexpr uint16_t KEY_ALT_T = 0x1400;
constexpr uint16_t KEY_ALT_U = 0x1600;
constexpr uint16_t KEY_ALT_V = 0x2F00;
constexpr uint16_t KEY_ALT_X = 0x2D00;
constexpr uint16_t KEY_ALT_1 = 0x7800;
constexpr uint16_t KEY_ALT_6 = 0x7D00;
constexpr uint16_t KEY_ALT_MINUS = 0x8200;

// Before the first key of the run previous_key holds this, which is no key
// code (a key code has either its low or its high byte 0).
constexpr uint16_t NO_KEY = 0xFFFF;
constexpr int PIANO_KEYS = 36;

// The key handled before the current one; for a piano key its key number
// 0 to 35 instead.
extern uint16_t previous_key;
// Set by Esc and Alt-X; cleared at start-up.
extern uint8_t quit_requested;

// Runs until the user asks to quit.
void command_loop();

// The key code of a value read from the BIOS keyboard.
uint16_t key_code_of(uint16_t bios_value);

// Carries out the action of one key code and records it as previous_key;
// the loop's redraw is not part of it.
void handle_key(uint16_t key_code);

// The piano key number of a key code: "A" to "Z" and "a" to "z" give 0 to
// 25, "0" to "9" give 26 to 35; -1 for every other key code.
int piano_key_number(uint16_t key_code);

// Every entry from 0 to sample_count - 1 tagged (1) or untagged (0).
void set_all_tags(uint8_t value);
// Alt-R: removes the entries of fewer than 3 bytes, keeping the order.
void remove_short_samples();
// Alt-C: picks and loads another module; the current one stays when the
// user cancels.
void change_module();

// The file selector and load_module until a module is loaded (true) or the
// user cancels the selector (false); load errors are shown in the message
// box and the selector runs again. On success the module file that was open
// before is closed.
bool choose_module();
// Loads the module at `path` (one named on the command line) as if it had
// been picked in the file selector (true); a failure is shown in the message
// box (false), and so is a path too long for module_file_name.
bool open_named_module(const char* path);
