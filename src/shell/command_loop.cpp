#include "shell/command_loop.h"

#include <cstring>

#include "ui/mass_save.h"
#include "export/save_sample.h"
#include "export/save_settings.h"
#include "modules/library_helper.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/platform.h"
#include "sound/audition.h"
#include "sound/scope.h"
#include "sound/sound_state.h"
#include "ui/credits_roll.h"
#include "ui/field_editor.h"
#include "ui/file_selector.h"
#include "ui/help_screen.h"
#include "ui/message_box.h"
#include "ui/sample_saving.h"
#include "ui/screen.h"
#include "ui/status_line.h"

uint16_t previous_key = NO_KEY;
uint8_t quit_requested = 0;

namespace {

constexpr int16_t PAGE = 19;
constexpr uint8_t HIGHEST_OCTAVE = 6;
constexpr uint32_t SHORTEST_SAMPLE = 3;
constexpr uint8_t ERROR_COLOUR = 4;  // red

SampleEntry& current_entry() { return SampleTable[current_index]; }

// current_index may stand anywhere after a key; the entry a key toggles is
// the one that will be highlighted, so the index is brought into the table
// first (with an empty table that is slot 0).
SampleEntry& highlighted_entry() {
    if (current_index >= int16_t(sample_count)) current_index = int16_t(sample_count - 1);
    if (current_index < 0) current_index = 0;
    return current_entry();
}

void request_quit(uint16_t) { quit_requested = 1; }

// Ctrl-C ends nothing here (the program made Ctrl-Break harmless at start),
// but a user who presses it wants out: say how.
void explain_quitting(uint16_t) {
    format_status("Press Esc or Alt-X to quit.");
    show_status(1);
}

void toggle_tag_and_move_on(uint16_t) {
    SampleEntry& entry = highlighted_entry();
    entry.tagged ^= 1;
    ++current_index;
    // On the last entry the highlight cannot move, so the list would not be
    // redrawn and the new mark would not show.
    if (current_index == int16_t(sample_count)) list_drawn_index = LIST_REDRAW_MARKER;
}

void octave_up(uint16_t) {
    if (base_octave < HIGHEST_OCTAVE) ++base_octave;
}
void octave_down(uint16_t) {
    if (base_octave > 0) --base_octave;
}

void move_up(uint16_t) { --current_index; }
void move_down(uint16_t) { ++current_index; }
void page_up(uint16_t) { current_index = int16_t(current_index - PAGE); }
void page_down(uint16_t) { current_index = int16_t(current_index + PAGE); }
void go_home(uint16_t) { current_index = 0; }
void go_end(uint16_t) { current_index = int16_t(sample_count - 1); }

void toggle_looping(uint16_t) {
    highlighted_entry().looping ^= 1;
    list_drawn_index = LIST_REDRAW_MARKER;
}

void tag_all(uint16_t) { set_all_tags(1); }
void untag_all(uint16_t) { set_all_tags(0); }
void remove_short(uint16_t) { remove_short_samples(); }
void change_module_key(uint16_t) { change_module(); }

void toggle_scope(uint16_t) {
    scope_on ^= 1;
    if (scope_on == 0) scope_flat_line();
}

void redraw(uint16_t) { reset_screen(); }

void help(uint16_t) { show_help(); }

// Alt-G has no action of its own: only straight before Alt-V it opens the
// credits roll; any other key in between makes Alt-V the volume edit again.
void volume_or_credits(uint16_t) {
    if (previous_key == KEY_ALT_G)
        credits_roll();
    else
        edit_field(FIELD_VOLUME);
}

void choose_save_format(uint16_t key_code) {
    save_format = uint8_t((key_code - KEY_ALT_1) / 256);
    signed_output = format_default_signed[save_format];
    unsigned_16_output = 0;
}

// Asking for unsigned data asks for it at 16 bits as well; 16-bit data is
// otherwise saved signed, as every format that holds it has it.
void toggle_signed_output(uint16_t) {
    signed_output ^= 1;
    unsigned_16_output = signed_output ? 0 : 1;
}

void save_highlighted(uint16_t) {
    highlighted_entry();
    save_sample(uint16_t(current_index));
}
void save_tagged(uint16_t) { mass_save(); }

void edit_name(uint16_t) { edit_field(FIELD_NAME); }
void edit_file_name(uint16_t) { edit_field(FIELD_FILE_NAME); }
void edit_rate(uint16_t) { edit_field(FIELD_RATE); }
void edit_loop_start(uint16_t) { edit_field(FIELD_LOOP_START); }
void edit_loop_end(uint16_t) { edit_field(FIELD_LOOP_END); }
void edit_output_dir(uint16_t) { edit_field(FIELD_OUTPUT_DIR); }
void edit_master_volume(uint16_t) { edit_field(FIELD_MASTER_VOLUME); }

struct KeyAction {
    uint16_t key_code;
    void (*action)(uint16_t key_code);
};

constexpr KeyAction KEY_ACTIONS[] = {
    {KEY_ENTER, save_highlighted},
    {KEY_ALT_M, save_tagged},
    {KEY_ALT_N, edit_name},
    {KEY_ALT_F, edit_file_name},
    {KEY_ALT_H, edit_rate},
    {KEY_ALT_S, edit_loop_start},
    {KEY_ALT_E, edit_loop_end},
    {KEY_ALT_O, edit_output_dir},
    {KEY_ALT_A, edit_master_volume},
    {KEY_ESCAPE, request_quit},
    {KEY_ALT_X, request_quit},
    {KEY_CTRL_C, explain_quitting},
    {KEY_SPACE, toggle_tag_and_move_on},
    {KEY_OCTAVE_UP, octave_up},
    {KEY_OCTAVE_DOWN, octave_down},
    {KEY_UP, move_up},
    {KEY_DOWN, move_down},
    {KEY_PAGE_UP, page_up},
    {KEY_PAGE_DOWN, page_down},
    {KEY_HOME, go_home},
    {KEY_END, go_end},
    {KEY_ALT_L, toggle_looping},
    {KEY_ALT_T, tag_all},
    {KEY_ALT_U, untag_all},
    {KEY_ALT_R, remove_short},
    {KEY_ALT_C, change_module_key},
    {KEY_ALT_P, toggle_scope},
    {KEY_ALT_D, redraw},
    {KEY_F1, help},
    {KEY_ALT_V, volume_or_credits},
    {0x7800, choose_save_format},
    {0x7900, choose_save_format},
    {0x7A00, choose_save_format},
    {0x7B00, choose_save_format},
    {0x7C00, choose_save_format},
    {0x7D00, choose_save_format},
    {KEY_ALT_MINUS, toggle_signed_output},
};

const KeyAction* find_action(uint16_t key_code) {
    for (const KeyAction& entry : KEY_ACTIONS) {
        if (entry.key_code == key_code) return &entry;
    }
    return nullptr;
}

// Every key code the table does not know goes to the piano keyboard.
void piano_key(int key_number) {
    if (key_number < 0 || note_period_table[key_number] == 0) return;
    play_note(uint16_t(current_index), note_period_table[key_number], uint8_t(note_octave_table[key_number]));
}

}  // namespace

uint16_t key_code_of(uint16_t bios_value) {
    uint16_t character = bios_value & 0xFF;
    return character != 0 ? character : bios_value;
}

int piano_key_number(uint16_t key_code) {
    if (key_code >= 'A' && key_code <= 'Z') return key_code - 'A';
    if (key_code >= 'a' && key_code <= 'z') return key_code - 'a';
    if (key_code >= '0' && key_code <= '9') return 26 + (key_code - '0');
    return -1;
}

void handle_key(uint16_t key_code) {
    const KeyAction* entry = find_action(key_code);
    if (entry != nullptr) {
        entry->action(key_code);
        previous_key = key_code;
        return;
    }
    int key_number = piano_key_number(key_code);
    piano_key(key_number);
    previous_key = key_number >= 0 ? uint16_t(key_number) : key_code;
}

void command_loop() {
    while (!quit_requested) {
        // The read waits for a key without spinning: between keys nothing
        // else happens and nothing is redrawn.
        uint16_t key_code = key_code_of(bios_read_key());
        handle_key(key_code);
        update_list();
        draw_side_panel();
    }
}

void set_all_tags(uint8_t value) {
    for (int i = 0; i < sample_count; ++i) SampleTable[i].tagged = value;
    list_drawn_index = LIST_REDRAW_MARKER;
}

void remove_short_samples() {
    int count_before = sample_count;
    int i = 0;
    while (i < sample_count) {
        if (SampleTable[i].length < SHORTEST_SAMPLE) {
            std::memmove(static_cast<void*>(&SampleTable[i]), &SampleTable[i + 1],
                         (sample_count - 1 - i) * sizeof(SampleEntry));
            if (i <= current_index) --current_index;
            --sample_count;
        } else {
            ++i;
        }
    }
    // The slots given up are emptied: with every sample removed the
    // highlight rests on slot 0, and the info panel and Enter would
    // otherwise still show and save a sample the user removed.
    if (sample_count < count_before)
        std::memset(static_cast<void*>(&SampleTable[sample_count]), 0,
                    size_t(count_before - sample_count) * sizeof(SampleEntry));
    reset_screen();
}

namespace {

const char* load_failure_text(uint16_t result) {
    switch (result) {
        case LOAD_CANNOT_OPEN: return "Error opening file";
        case LOAD_TOO_LARGE: return "File is too large (at most 4,294,967,295 bytes)";
        // libxmp failing on the file is that file's error: the selector
        // comes back and the next file is read by a fresh helper.
        case LOAD_LIBRARY_CRASHED: return "This file made the module library crash; it cannot be read";
        case LOAD_LIBRARY_TIMED_OUT:
            static_assert(LIBRARY_TIME_LIMIT_SECONDS == 10, "the message names the time limit");
            return "The module library took over 10 s to read this file; it cannot be read";
        case LOAD_LIBRARY_OUT_OF_MEMORY: return "The module library ran out of memory reading this file";
        default: return "File format is not supported";
    }
}

}  // namespace

bool choose_module() {
    FileHandle previous = module_file;
    while (file_selector()) {
        // A member of an archive comes as a file in memory, already open.
        FileHandle member = selector_member_file;
        selector_member_file = NO_FILE;
        uint16_t result = member != NO_FILE ? load_module_from(member) : load_module();
        if (result == LOAD_OK) {
            if (previous != NO_FILE && previous != module_file) dos_close(previous);
            return true;
        }
        message_box(load_failure_text(result), ERROR_COLOUR);
    }
    return false;
}

bool open_named_module(const char* path) {
    if (std::strlen(path) >= MODULE_FILE_NAME_SIZE) {
        message_box("Error opening file", ERROR_COLOUR);
        return false;
    }
    std::strcpy(module_file_name, path);
    uint16_t result = load_module();
    if (result == LOAD_OK) return true;
    message_box(load_failure_text(result), ERROR_COLOUR);
    return false;
}

void change_module() {
    // A cancel keeps the module that is loaded; either way the screen is
    // rebuilt from the 50-row selector. The UltraSound's memory holds only
    // the old module's samples, which nothing refers to any more.
    const bool chosen = choose_module();
    if (chosen) gus_start_afresh();
    reset_screen();
    if (chosen) note_samples_beyond_list();
}
