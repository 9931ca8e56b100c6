#include "shell/startup.h"

#include "platform/console.h"
#include "platform/exit_actions.h"
#include "platform/program_file.h"
#include "shell/config_block.h"
#include "sound/sound_state.h"

void print_usage() {
    console_print("\nWavepick By Kiv [QR]\n");
    console_print("\tSyntax: Wavepick [/options] <FileName>\n");
    console_print("\tOptions:\n");
    console_print("\t  l - Load samples to the Gus only when they are needed\n");
    console_print("\t  c - Configure various configurable things.\n");
    program_exit(1);
}

void apply_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '/') continue;  // not an option: ignored, as a module name is
        char option = word[1];          // only the second character counts
        switch (option) {
            case '?':
            case 'H':
            case 'h':
                print_usage();
            case 'C':
            case 'c':
                read_config(program_file_own_path().c_str(), 1);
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

int wavepick_main(int argc, char** argv) {
    read_config(program_file_own_path().c_str(), 0);
    apply_options(argc, argv);
    return 0;
}
