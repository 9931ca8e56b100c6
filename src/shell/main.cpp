// The host entry: the platform takes its own options, starts the emulated
// PC, and the program runs on it as it would under MS-DOS.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "ui/screen_reports.h"

namespace {

constexpr char VERSION_HELP[] = "  --version            print the program's version and end\n";

// "--version" is answered before anything else, as programs on this system
// do, wherever it stands among the words up to "--".
bool asks_for_version(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

// The text must really reach standard output for the run to count.
int finish_text_output() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_version(argc, argv)) {
        std::printf("wavepick %s\n", WAVEPICK_VERSION);
        return finish_text_output();
    }
    install_screen_reports();
    install_host_machine();
    MachineOptions options;
    bool show_help = false;
    std::string error;
    if (!machine_parse_options(argc, argv, options, show_help, error)) {
        std::fprintf(stderr, "wavepick: %s\n%s%s", error.c_str(), machine_options_help(), VERSION_HELP);
        return 2;
    }
    if (show_help) {
        std::fputs(machine_options_help(), stdout);
        std::fputs(VERSION_HELP, stdout);
        return finish_text_output();
    }
    machine_start(options);
    program_exit(wavepick_main(argc, argv));
}
