#include "shell/startup.h"

#include <cstring>

#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/platform.h"
#include "shell/command_loop.h"
#include "shell/config_block.h"
#include "sound/audition.h"
#include "sound/sound_startup.h"
#include "sound/sound_state.h"
#include "ui/file_selector.h"
#include "ui/message_box.h"
#include "ui/screen.h"
#include "ui/status_line.h"

char start_dir[START_DIR_SIZE] = {};
std::string command_line_module;
uint16_t saved_text_mode = VIDEO_MODE_80x25;

namespace {

constexpr uint8_t ERROR_COLOUR = 4;  // red

}  // namespace

void print_usage() {
    console_print("\nWavepick By Kiv [QR]\n");
    console_print("\tSyntax: Wavepick [/options] <FileName>\n");
    console_print("\tOptions:\n");
    console_print("\t  l - Load samples to the Gus only when they are needed\n");
    console_print("\t  c - Configure various configurable things.\n");
    program_exit(1);
}

bool names_a_file(const char* word) {
    if (word[0] != '/') return word[0] != '\0';
    if (std::strchr(word + 1, '/') != nullptr) return true;
    // "/?" is the usage, never a pattern of names.
    if (word[1] == '\0' || std::strpbrk(word, "*?") != nullptr) return false;
    // The search matches names in either case; only the exact name counts.
    FindData found;
    bool there = false;
    for (int result = dos_find_first(word, DOS_ATTR_ALL, &found); result == 0 && !there;
         result = dos_find_next(&found))
        there = std::strcmp(found.name, word + 1) == 0;
    dos_find_close(&found);
    return there;
}

void apply_options(int argc, char** argv) {
    command_line_module.clear();
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '\0') continue;
        if (names_a_file(word)) {
            if (command_line_module.empty()) command_line_module = word;
            continue;
        }
        char option = word[1];  // only the second character counts
        switch (option) {
            case '?':
            case 'H':
            case 'h':
                print_usage();
            case 'C':
            case 'c':
                read_config(program_file_own_path().c_str(), 1);
                // The new answer replaced the output_dir completed above;
                // saving appends file names to it directly.
                fill_empty_output_dir(start_dir);
                end_output_dir_with_separator();
                break;
            case 'L':
            case 'l':
                gus_load_all = 0;
                break;
            default:
                console_print("Bad option: %c\n", option);
                program_exit(1);
        }
    }
}

void remember_start_dir() {
    if (!dos_get_current_dir(start_dir, sizeof start_dir)) start_dir[0] = 0;
}

void restore_start_dir() {
    if (start_dir[0] != 0) dos_change_dir(start_dir);
}

void save_text_mode() {
    saved_text_mode = video_current_mode();
    remember_startup_attribute();
    console_switch_to_direct_video();
    register_exit_action(restore_screen);
}

void restore_screen() {
    // Mode 3 also reloads the standard characters the scope redefines.
    video_set_mode(VIDEO_MODE_80x25);
    video_normal_cursor();
    video_set_mode(uint8_t(saved_text_mode));
    console_clear_screen();
}

int wavepick_main(int argc, char** argv) {
    quit_requested = 0;
    // Ctrl-C and Ctrl-Break: on the screen the terminal is raw and they
    // arrive as keys, which the command loop ignores.
    read_config(program_file_own_path().c_str(), 0);
    remember_start_dir();
    fill_empty_output_dir(start_dir);
    register_exit_action(restore_start_dir);
    end_output_dir_with_separator();
    apply_options(argc, argv);
    sound_startup();
    save_text_mode();
    if (!allocate_tables()) {
        message_box("Not enough memory for the sample table", ERROR_COLOUR);
        program_exit(1);
    }

    selector_index = 0;
    // A module named on the command line comes first; when it does not load,
    // the message box says why and the file selector follows. A folder named
    // there is where the file selector starts.
    bool loaded = false;
    if (!command_line_module.empty() && dos_change_dir(command_line_module.c_str()) != 0)
        loaded = open_named_module(command_line_module.c_str());
    if (!loaded && !choose_module()) program_exit(1);
    note_samples_beyond_list();
    redraw_screen();
    if (gus_load_all == 1 && output_device == DEVICE_ULTRASOUND) upload_all_samples();
    command_loop();
    return dos_close(module_file) == 0 ? 0 : 1;
}
