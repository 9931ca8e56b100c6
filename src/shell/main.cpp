// The host entry: the platform takes its own options, starts the emulated
// PC, and the program runs on it as it would under MS-DOS.
#include <cstdio>
#include <string>

#include "platform/host/host_machine.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "ui/screen_reports.h"

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    MachineOptions options;
    bool show_help = false;
    std::string error;
    if (!machine_parse_options(argc, argv, options, show_help, error)) {
        std::fprintf(stderr, "wavepick: %s\n%s", error.c_str(), machine_options_help());
        return 2;
    }
    if (show_help) {
        std::fputs(machine_options_help(), stdout);
        return 0;
    }
    machine_start(options);
    program_exit(wavepick_main(argc, argv));
}
