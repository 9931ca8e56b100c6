// The program on an ordinary 80 x 24 terminal under tmux: the 25-row main
// screen whole while its status line is empty, the 50-row screens in a view
// that follows the program and that the user moves with Shift-PgUp /
// Shift-PgDn, which the program never sees; and Alt-D, which repaints a
// terminal another program wrote over.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/configured_program.h"
#include "fixtures/module_writers.h"
#include "fixtures/tmux_session.h"
#include "shell/config_block.h"

namespace {

const std::string BUILT = WAVEPICK_PROGRAM;

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(screen.substr(start, end - start));
    return lines;
}

// The main screen on 24 rows with its status line empty: rows 1-24, the
// title's menu words and the info panel's last row whole, and no note.
bool main_screen_whole(const std::string& screen) {
    std::vector<std::string> lines = lines_of(screen);
    return lines.size() == 24 && lines[0].find("LT") != std::string::npos && lines[0].find("eXit") != std::string::npos &&
           lines[23].find("mAster vol") != std::string::npos && screen.find(" shown") == std::string::npos;
}

class ShortTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(BUILT)) << BUILT << " is not built";
        char pattern[] = "/tmp/wavepick-short-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A configured copy of the program (no sound card) and 40 modules,
        // more than a 24-row terminal shows of the file selector.
        ASSERT_TRUE(write_configured_program(BUILT, folder + "/wavepick"));
        std::filesystem::create_directories(folder + "/mods");
        for (int i = 0; i < 40; ++i) {
            ModuleSpec layout;
            for (int s = 0; s < 25; ++s) {
                SampleSpec sample;
                sample.name = "song " + std::to_string(i) + " sample " + std::to_string(s);
                sample.data = Bytes(300 + size_t(s), 0x40);
                layout.samples.push_back(sample);
            }
            char name[32];
            std::snprintf(name, sizeof name, "/mods/song%02d.mod", i);
            write_bytes(folder + name, write_mod(layout));
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::string command() const { return "cd " + shell_quote(folder + "/mods") + " && ../wavepick --no-audio"; }
    static TmuxSession::Options terminal_80x24() {
        TmuxSession::Options options;
        options.rows = 24;
        return options;
    }
    static std::string row(TmuxSession& session, size_t index) {
        std::vector<std::string> lines = session.capture_lines();
        return index < lines.size() ? lines[index] : std::string();
    }

    std::string folder;
};

TEST_F(ShortTerminal, SelectorHighlightIsFollowedPastTheLastRow) {
    TmuxSession session(command(), terminal_80x24());
    ASSERT_TRUE(session.started());
    // Row 50, the prompt row, is empty: rows 1-24 are shown.
    ASSERT_TRUE(session.wait_for_text("rows 1-24 of 50 shown, Shift-PgUp/PgDn")) << session.capture();
    ASSERT_TRUE(session.wait_for_text("song00.mod")) << session.capture();
    EXPECT_EQ(session.capture().find("song30.mod"), std::string::npos);
    // The note covers none of the heading.
    EXPECT_NE(row(session, 0).find("(C)hange dir. (M)ask: *.*"), std::string::npos) << session.capture();
    // The listing begins on row 2 with "." and "..", the highlight on song00: song30 is on row 34.
    for (int i = 0; i < 30; ++i) session.send_keys({"Down"});
    ASSERT_TRUE(session.wait_for_text("song30.mod")) << session.capture();
    EXPECT_TRUE(session.wait_for_text("rows 11-34 of 50 shown")) << session.capture();
    EXPECT_EQ(row(session, 23).substr(0, 10), "song30.mod") << session.capture();
    // The highlight is on it: Enter loads song30.
    session.send_keys({"Enter"});
    EXPECT_TRUE(session.wait_for_text("song 30 sample 0")) << session.capture();
    session.send_keys({"Escape"});
    EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(ShortTerminal, HelpBoxIsReadWholeWithShiftPageDown) {
    TmuxSession session(command(), terminal_80x24());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text("song00.mod")) << session.capture();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("song 0 sample 0")) << session.capture();
    // The main screen's 25 rows with an empty status line: rows 1-24.
    EXPECT_TRUE(session.wait_until(main_screen_whole)) << session.capture();

    session.send_keys({"F1"});
    ASSERT_TRUE(session.wait_for_text("T : tag all samples")) << session.capture();
    EXPECT_EQ(session.capture().find("D : reDraw entire screen"), std::string::npos);
    EXPECT_TRUE(session.wait_for_text("rows 1-24 of 50 shown")) << session.capture();

    // Shift-PgDn moves the view, and does not end the help screen as a key would.
    session.send_keys({"S-NPage"});
    ASSERT_TRUE(session.wait_for_text("D : reDraw entire screen")) << session.capture();
    std::string lower = session.capture();
    EXPECT_NE(lower.find("rows 24-47 of 50 shown"), std::string::npos) << lower;
    for (const char* line : {"U : untag all samples", "C : change to a new file", "P : toggle scoPe",
                             "\u2514\u2500\u2500", "Greets to all my irc pals"})
        EXPECT_NE(lower.find(line), std::string::npos) << line << "\n" << lower;
    session.send_keys({"S-PPage"});
    ASSERT_TRUE(session.wait_for_text("rows 1-24 of 50 shown")) << session.capture();
    EXPECT_TRUE(session.wait_for_text("Most keys can be figured out")) << session.capture();

    // Any other key ends the help screen.
    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_until(main_screen_whole)) << session.capture();
    EXPECT_TRUE(session.wait_for_text("song 0 sample 0")) << session.capture();
    session.send_keys({"Escape"});
    EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(ShortTerminal, ShiftPageKeysNeverReachTheProgram) {
    TmuxSession session(command(), terminal_80x24());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text("song00.mod")) << session.capture();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("song 0 sample 0")) << session.capture();
    ASSERT_TRUE(session.wait_for_text("Name: song 0 sample 0")) << session.capture();
    session.send_keys({"S-NPage", "S-NPage", "S-PPage"});
    session.send_keys({"Down"});
    // Only the Down moved the highlight: PgDn would have moved it a page.
    EXPECT_TRUE(session.wait_for_text("Name: song 0 sample 1 ")) << session.capture();
    session.send_keys({"Escape"});
    EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(ShortTerminal, AltDRepaintsATerminalAnotherProgramWroteOver) {
    TmuxSession::Options options;  // 80 x 25: the main screen fits
    TmuxSession session(command(), options);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text("song00.mod")) << session.capture();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("Name: song 0 sample 0")) << session.capture();
    const std::string screen = session.capture();

    // Another program's output lands on the terminal.
    std::string tty = session.pane_format("#{pane_tty}");
    {
        std::ofstream garble(tty);
        garble << "\x1b[2J\x1b[5;5Hwall: the system goes down in 5 minutes\x1b[12;30Hxxxxxxxx";
    }
    ASSERT_TRUE(session.wait_for_text("the system goes down")) << session.capture();
    session.send_keys({"M-d"});
    EXPECT_TRUE(session.wait_until([&](const std::string& now) { return now == screen; })) << session.capture();
    session.send_keys({"Escape"});
    EXPECT_EQ(session.exit_status(), 0);
}

// A message takes the place of row 24 while it stands (Ctrl-C's, which says
// how to quit), and Ctrl-Z suspends the program in a shell with job control.
TEST_F(ShortTerminal, CtrlCsMessageStandsInPlaceOfRow24AndCtrlZSuspends) {
    TmuxSession session("PS1='prompt$ ' ENV= exec sh -i", terminal_80x24());
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text("prompt$")) << session.capture();
    session.send_text(command());
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_for_text("song00.mod")) << session.capture();
    session.send_keys({"Enter"});
    ASSERT_TRUE(session.wait_until(main_screen_whole)) << session.capture();

    session.send_keys({"C-c"});
    EXPECT_TRUE(session.wait_until([](const std::string& screen) {
        std::vector<std::string> lines = lines_of(screen);
        return lines.size() == 24 && lines[23].rfind("Press Esc or Alt-X to quit.", 0) == 0 &&
               lines[22].rfind("Herz:", 0) == 0 && lines[0].find("eXit") != std::string::npos &&
               screen.find("rows 1-23 and 25 of 25") != std::string::npos;
    })) << session.capture();
    // The highlight moves: the message goes, row 24 is back.
    session.send_keys({"Down"});
    EXPECT_TRUE(session.wait_until([](const std::string& screen) {
        return main_screen_whole(screen) && screen.find("Name: song 0 sample 1 ") != std::string::npos;
    })) << session.capture();

    session.send_keys({"C-z"});
    EXPECT_TRUE(session.wait_until([](const std::string& screen) {
        size_t stopped = screen.find("Stopped");
        return stopped != std::string::npos && screen.find("prompt$", stopped) != std::string::npos;
    })) << session.capture();
    EXPECT_EQ(session.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(session.pane_format("#{cursor_flag}"), "1");
    session.send_text("fg");
    session.send_keys({"Enter"});
    EXPECT_TRUE(session.wait_until([](const std::string& screen) {
        return main_screen_whole(screen) && screen.find("Name: song 0 sample 1 ") != std::string::npos;
    })) << session.capture();
    EXPECT_EQ(session.pane_format("#{alternate_on}"), "1");
    session.send_keys({"Down"});
    EXPECT_TRUE(session.wait_for_text("Name: song 0 sample 2 ")) << session.capture();
    session.send_keys({"Escape"});
    EXPECT_TRUE(session.wait_until([](const std::string& screen) {
        return screen.find("song 0 sample") == std::string::npos && screen.find("prompt$") != std::string::npos;
    })) << session.capture();
    EXPECT_EQ(session.pane_format("#{alternate_on}"), "0");
}

}  // namespace
