// The test programs' main: the program's subsystems wired as the program
// wires them (the main screen takes the reports, the real machine stands
// under the emulated one), then every test.
#include <gtest/gtest.h>

#include "platform/host/host_machine.h"
#include "ui/screen_reports.h"

int main(int argc, char** argv) {
    install_screen_reports();
    install_host_machine();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
