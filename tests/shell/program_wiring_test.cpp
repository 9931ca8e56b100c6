// Every program wires the machine's host side and the receiver of the
// reports in its main. One that forgot must not run on with no screen, no
// sound and reports going nowhere: it stops, and says why.
#include <gtest/gtest.h>

#include "modules/user_reports.h"
#include "platform/internal.h"
#include "platform/machine.h"

namespace {

class ProgramWiring : public testing::Test {
protected:
    // The child that dies is the test program started again, so the
    // machine and the screen of the other tests are none of its business.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProgramWiring, AMachineStartedWithoutItsHostSideStopsWithAMessage) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.audio = false;
    EXPECT_EXIT(
        {
            machine_set_host(nullptr);
            machine_start(options);
        },
        testing::ExitedWithCode(1), "wavepick: the machine was started before its host side was installed");
}

TEST_F(ProgramWiring, EveryReportBeforeItsReceiverStopsTheProgramWithAMessage) {
    const struct {
        const char* name;
        void (*report)();
    } cases[] = {
        {"show_status", [] { show_status(1); }},
        {"clear_status_line", [] { clear_status_line(); }},
        {"show_notice", [] { show_notice("notice", 0x4F); }},
        {"mark_list_for_redraw", [] { mark_list_for_redraw(); }},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(
            {
                set_report_screen(nullptr);
                c.report();
            },
            "wavepick: a report came before its receiver was installed")
            << c.name;
    }
}

TEST_F(ProgramWiring, WithoutAScreenReportsReachOnlyTheSinkAndNoticesAreAnsweredWithNothing) {
    EXPECT_EXIT(
        {
            set_report_screen(&NO_SCREEN_REPORTS);
            static int sunk = 0;
            set_status_sink([](const char*, uint8_t) { ++sunk; });
            format_status("%s", "reading");
            show_status(1);
            clear_status_line();
            mark_list_for_redraw();
            std::exit(sunk == 1 && show_notice("notice", 0x4F) == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
