// The terminal front-end on a real terminal: the terminal probe runs under
// tmux, gets keys, and must give the terminal back as it found it. Then what
// the front-end reads from the VGA to draw.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fixtures/tmux_session.h"
#include "platform/headless.h"
#include "platform/dos/memory.h"
#include "platform/devices/ports.h"
#include "platform/host/terminal_front_end.h"
#include "platform/host/terminfo.h"
#include "platform/devices/vga.h"

namespace {

const std::string PROBE = WAVEPICK_BINARY_DIR "/tools/terminal_probe";

std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string last_nonblank_line(const std::vector<std::string>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find_first_not_of(' ') != std::string::npos) return *line;
    }
    return {};
}

// An interactive shell in tmux that notes the terminal settings, runs the
// probe, prints its exit status and notes the settings again.
class ProbeInShell {
public:
    explicit ProbeInShell(TmuxSession::Options options = {}, const std::string& shell = "ENV= exec sh -i")
        : session_("PS1='prompt$ ' " + shell, options) {}

    TmuxSession& session() { return session_; }

    bool start(const std::string& arguments = "", const std::string& first_text = "Terminal probe") {
        if (!session_.started() || !session_.wait_for_text("prompt$")) return false;
        session_.send_text("ulimit -c 0; stty -g > before; " + PROBE + " " + arguments +
                           "; echo ended\"\"=$?; stty -g > after");
        session_.send_keys({"Enter"});
        return session_.wait_for_text(first_text);
    }

    int probe_pid() {
        std::string screen = session_.capture();
        size_t at = screen.find("PID ");
        return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 4);
    }

    // Sends one key and waits until the probe shows it as the next code.
    bool key_shows(const std::string& key, uint16_t code) {
        ++keys_sent_;
        char expected[32];
        std::snprintf(expected, sizeof expected, "KEY %04X  (#%d)", code, keys_sent_);
        session_.send_keys({key});
        return session_.wait_for_text(expected, std::chrono::seconds(5));
    }

    // The probe's exit status as the shell printed it; -1 if it did not end.
    int exit_status() {
        if (!session_.wait_until([](const std::string& screen) {
                size_t at = screen.find("ended=");
                return at != std::string::npos && screen.find("prompt$", at) != std::string::npos;
            })) {
            return -1;
        }
        std::string screen = session_.capture();
        return std::atoi(screen.c_str() + screen.find("ended=") + 6);
    }

    void expect_terminal_back() {
        std::string before = read_file(session_.directory() + "/before");
        std::string after = read_file(session_.directory() + "/after");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, after) << "stty settings differ";
        EXPECT_EQ(session_.pane_format("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(session_.pane_format("#{cursor_flag}"), "1") << "cursor left hidden";
        std::vector<std::string> lines = session_.capture_lines();
        EXPECT_EQ(last_nonblank_line(lines), "prompt$") << session_.capture();
        // The main screen is back with what was on it before the probe.
        EXPECT_NE(session_.capture().find("stty -g > before"), std::string::npos) << session_.capture();
        EXPECT_EQ(session_.capture().find("Terminal probe"), std::string::npos) << session_.capture();
    }

private:
    TmuxSession session_;
    int keys_sent_ = 0;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    }
};

struct KeyCase {
    const char* tmux_key;
    uint16_t code;
};

TEST_F(TerminalTest, KeysArriveAsBiosCodesAndQuitGivesTheTerminalBack) {
    const KeyCase cases[] = {
        {"M-a", 0x1E00}, {"M-x", 0x2D00}, {"M-X", 0x2D00}, {"M-p", 0x1900}, {"M-z", 0x2C00},
        {"M-1", 0x7800}, {"M-6", 0x7D00}, {"M--", 0x8200}, {"F1", 0x3B00},  {"Up", 0x4800},
        {"Down", 0x5000}, {"Left", 0x4B00}, {"Right", 0x4D00}, {"Home", 0x4700}, {"End", 0x4F00},
        {"PPage", 0x4900}, {"NPage", 0x5100}, {"Escape", 0x011B}, {"Enter", 0x1C0D}, {"Space", 0x3920},
        {"BSpace", 0x0E08}, {"C-c", 0x2E03}, {"C-x", 0x2D18}, {"a", 0x1E61}, {"Z", 0x2C5A},
        {"7", 0x0837}, {"*", 0x092A}, {"/", 0x352F}, {"-", 0x0C2D}, {"M-Up", 0x9800},
        {"C-Right", 0x7400}, {"Escape", 0x011B},
    };
    ProbeInShell shell;
    ASSERT_TRUE(shell.start()) << shell.session().capture();
    for (const KeyCase& c : cases) {
        EXPECT_TRUE(shell.key_shows(c.tmux_key, c.code)) << c.tmux_key << "\n" << shell.session().capture();
    }
    // Typed UTF-8 becomes code page 437 (é is 0x82, with no scan code).
    shell.session().send_text("\xc3\xa9");
    EXPECT_TRUE(shell.session().wait_for_text("KEY 0082")) << shell.session().capture();
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
    shell.expect_terminal_back();
}

TEST_F(TerminalTest, ScreenShowsGlyphsNotControlCodes) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    std::string screen = shell.session().capture();
    // Codes 0x00-0x1F and 0x7F as their glyphs, 0xB0-0xBF as drawn blocks
    // and lines, and the redefined character as its Braille pattern.
    EXPECT_NE(screen.find(" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b"
                          "\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f"
                          "\u2194\u25b2\u25bc \u2302"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\u2591\u2592\u2593\u2502\u2524"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Redefined: \u2895"), std::string::npos) << screen;
    // The cursor is hidden until the probe places it after a key.
    EXPECT_EQ(shell.session().pane_format("#{cursor_flag}"), "0");
    EXPECT_TRUE(shell.key_shows("a", 0x1E61));
    EXPECT_EQ(shell.session().pane_format("#{cursor_flag}"), "1");
    EXPECT_EQ(shell.session().pane_format("#{cursor_x},#{cursor_y}"), "22,5");
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
}

TEST_F(TerminalTest, ExitWithStatusOneGivesTheTerminalBack) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    shell.session().send_keys({"e"});
    EXPECT_EQ(shell.exit_status(), 1);
    shell.expect_terminal_back();
}

TEST_F(TerminalTest, CrashGivesTheTerminalBack) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    shell.session().send_keys({"k"});  // the probe aborts
    EXPECT_EQ(shell.exit_status(), 128 + SIGABRT);
    shell.expect_terminal_back();
}

TEST_F(TerminalTest, MemoryFaultGivesTheTerminalBackAndStillCrashes) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    shell.session().send_keys({"s"});  // the probe writes to address 64
    int status = shell.exit_status();
    shell.expect_terminal_back();
    // The fault still ends the process as a fault; in the sanitizer build
    // the sanitizer's report comes out, on the main screen.
    bool sanitizer_report = shell.session().capture().find("AddressSanitizer") != std::string::npos;
    if (sanitizer_report) {
        EXPECT_NE(shell.session().capture().find("SEGV on unknown address 0x000000000040"), std::string::npos)
            << shell.session().capture();
        EXPECT_NE(status, 0);
    } else {
        EXPECT_EQ(status, 128 + SIGSEGV);
    }
}

TEST_F(TerminalTest, SignalsGiveTheTerminalBackAndEndTheProcessAsTheyWould) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        ProbeInShell shell;
        ASSERT_TRUE(shell.start());
        int pid = shell.probe_pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, signal), 0);
        EXPECT_EQ(shell.exit_status(), 128 + signal);
        shell.expect_terminal_back();
    }
}

TEST_F(TerminalTest, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    int pid = shell.probe_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    // The shell reports the stopped job and goes on with its command line.
    EXPECT_EQ(shell.exit_status(), 128 + SIGTSTP);
    shell.expect_terminal_back();

    shell.session().send_text("fg");
    shell.session().send_keys({"Enter"});
    EXPECT_TRUE(shell.session().wait_for_text("Terminal probe")) << shell.session().capture();
    EXPECT_EQ(shell.session().pane_format("#{alternate_on}"), "1");
    EXPECT_TRUE(shell.key_shows("a", 0x1E61)) << shell.session().capture();  // raw again: no Enter needed
    shell.session().send_keys({"q"});
    EXPECT_TRUE(shell.session().wait_until([](const std::string& screen) {
        return screen.find("prompt$ fg") != std::string::npos && screen.find("Terminal probe") == std::string::npos;
    })) << shell.session().capture();
    EXPECT_EQ(shell.session().pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(shell.session().pane_format("#{cursor_flag}"), "1");
}

TEST_F(TerminalTest, ContinueAfterAnUnseenStopTakesTheTerminalAgainAndRedraws) {
    // bash, which takes the terminal back for itself when a job stops.
    ProbeInShell shell({}, "exec bash --norc --noprofile -i");
    ASSERT_TRUE(shell.start());
    int pid = shell.probe_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);  // no handler sees this one
    ASSERT_TRUE(shell.session().wait_for_text("Stopped")) << shell.session().capture();
    ASSERT_TRUE(shell.session().wait_for_text("ended=")) << shell.session().capture();

    shell.session().send_text("fg");
    shell.session().send_keys({"Enter"});
    // The shell's lines are drawn over: the probe's screen is whole again.
    EXPECT_TRUE(shell.session().wait_until([](const std::string& screen) {
        return screen.find("Terminal probe") != std::string::npos && screen.find("Stopped") == std::string::npos;
    })) << shell.session().capture();
    EXPECT_TRUE(shell.key_shows("a", 0x1E61)) << shell.session().capture();
    shell.session().send_keys({"q"});
    EXPECT_TRUE(shell.session().wait_until([](const std::string& screen) {
        return screen.find("Terminal probe") == std::string::npos;
    })) << shell.session().capture();
    EXPECT_EQ(shell.session().pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(shell.session().pane_format("#{cursor_flag}"), "1");
}

TEST_F(TerminalTest, NarrowTerminalAsksToBeWidenedUntilItIs) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    shell.session().resize(60, 25);
    EXPECT_TRUE(shell.session().wait_for_text("Please widen the terminal to 80 columns")) << shell.session().capture();
    EXPECT_EQ(shell.session().capture().find("Terminal probe"), std::string::npos);
    shell.session().send_keys({"a"});  // keys still arrive while the screen cannot show
    shell.session().resize(80, 25);
    EXPECT_TRUE(shell.session().wait_for_text("KEY 1E61  (#1)")) << shell.session().capture();
    EXPECT_EQ(shell.session().capture().find("Please widen"), std::string::npos);
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
    shell.expect_terminal_back();
}

TEST_F(TerminalTest, ShortTerminalKeepsTheStatusLineInView) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start());
    shell.session().resize(80, 18);
    EXPECT_TRUE(shell.session().wait_for_text("rows 1-17 and 25 of 25 shown")) << shell.session().capture();
    std::vector<std::string> lines = shell.session().capture_lines();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[17].substr(0, 25), " Status: waiting for keys");
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
}

// A key whose bytes come in two reads, the second of which begins the next
// key: that one gets its own wait for the rest, not what was left of the first.
// The test runs alone (see tests/CMakeLists.txt); a try whose keys tmux did
// not deliver in time shows nothing and is made again on a new probe.
TEST_F(TerminalTest, ASequenceBegunLateInAReadWaitsItsOwnTime) {
    constexpr int TRIES = 5;
    using Clock = std::chrono::steady_clock;
    auto milliseconds_since = [](Clock::time_point then) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
    };
    std::string gaps;
    for (int attempt = 0; attempt < TRIES; ++attempt) {
        ProbeInShell shell;
        ASSERT_TRUE(shell.start());
        auto send_bytes = [&](const std::vector<std::string>& hex) {
            std::vector<std::string> keys = {"-H"};
            keys.insert(keys.end(), hex.begin(), hex.end());
            shell.session().send_keys(keys);
        };
        // The bytes arrive while their tmux command runs: an ESC at the
        // latest when its command returns, its rest at the earliest when
        // the next command starts.
        Clock::time_point first_sent = Clock::now();
        send_bytes({"1b"});
        Clock::time_point first_done = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Clock::time_point second_sent = Clock::now();
        send_bytes({"5b", "41", "1b"});  // the rest of Up, and the start of Down
        long first_gap = milliseconds_since(first_sent);
        // The rest of Down comes over 50 ms after the first ESC: only its own
        // wait lets it join its ESC.
        std::this_thread::sleep_until(first_done + std::chrono::milliseconds(53));
        send_bytes({"5b", "42"});
        long second_gap = milliseconds_since(second_sent);
        // Each ESC must have had its rest within its 50 ms, or there is nothing to show.
        if (first_gap >= 48 || second_gap >= 48) {
            gaps.append(" ").append(std::to_string(first_gap)).append("/").append(std::to_string(second_gap));
            continue;
        }
        EXPECT_TRUE(shell.session().wait_for_text("KEY 5000  (#2)", std::chrono::seconds(5)))
            << shell.session().capture();
        EXPECT_NE(shell.session().capture().find("KEY 4800  (#1)"), std::string::npos) << shell.session().capture();
        shell.session().send_keys({"q"});
        EXPECT_EQ(shell.exit_status(), 0);
        return;
    }
    FAIL() << "tmux never delivered the keys within 48 ms in " << TRIES << " tries (ms):" << gaps;
}

TEST_F(TerminalTest, LineModeReadsOneKeyWithoutEchoBeforeTheFullScreen) {
    ProbeInShell shell;
    ASSERT_TRUE(shell.start("line", "Press a key:"));  // tmux cuts the trailing blank
    // No Enter: the key alone must do; and Ctrl-C is a key, not an interrupt.
    shell.session().send_keys({"C-c"});
    ASSERT_TRUE(shell.session().wait_for_text("Terminal probe")) << shell.session().capture();
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
    shell.expect_terminal_back();
    // The line output stays on the main screen, without the key echoed.
    EXPECT_NE(shell.session().capture().find("Press a key: got 03"), std::string::npos) << shell.session().capture();
}

// Keys a terminal sends as several bytes reach a line-mode reader as the DOS
// console gives them: an extended key as 0 and its scan code, a UTF-8
// character as its code page 437 code, a lone Esc as 1B.
TEST_F(TerminalTest, LineModeGivesMultiByteKeysAsTheConsoleDoes) {
    struct Case {
        std::vector<std::string> keys;
        bool literal;
        const char* shown;
    };
    const Case cases[] = {
        {{"Up"}, false, "Press a key: got 00 48"},
        {{"F1"}, false, "Press a key: got 00 3B"},
        {{"M-x"}, false, "Press a key: got 00 2D"},
        {{"Escape"}, false, "Press a key: got 1B"},
        {{"\xC3\xBC"}, true, "Press a key: got 81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ProbeInShell shell;
        ASSERT_TRUE(shell.start("line", "Press a key:"));
        if (c.literal) {
            shell.session().send_text(c.keys[0]);
        } else {
            shell.session().send_keys(c.keys);
        }
        ASSERT_TRUE(shell.session().wait_for_text("Terminal probe")) << shell.session().capture();
        shell.session().send_keys({"q"});
        EXPECT_EQ(shell.exit_status(), 0);
        EXPECT_NE(shell.session().capture().find(c.shown), std::string::npos) << shell.session().capture();
    }
}

TEST(TerminalWithoutTerminal, LineModeReadsAPipeThenDirectVideoEndsWithStatusOne) {
    int status = -1;
    std::string output =
        run_program({"sh", "-c", "printf 'z' | setsid -w " + shell_quote(PROBE) + " line"}, &status, true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("Press a key: got 7A\n"), std::string::npos) << output;
    EXPECT_NE(output.find("terminal"), std::string::npos) << output;
}

TEST(TerminalWithoutTerminal, DirectVideoWithoutATerminalEndsWithStatusOne) {
    int status = -1;
    // setsid: no controlling terminal; standard input is /dev/null.
    std::string output = run_program({"setsid", "-w", PROBE}, &status, true);
    EXPECT_EQ(status, 1);
    // One line that says why, on either output.
    ASSERT_FALSE(output.empty());
    EXPECT_NE(output.find("terminal"), std::string::npos) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(output.back(), '\n') << output;
}

}  // namespace

// What the front-end reads from the VGA to draw.
namespace {

void crtc_write(uint8_t index, uint8_t value) {
    port_out8(0x3D4, index);
    port_out8(0x3D5, value);
}

void text_cell(int cell, uint8_t character, uint8_t attribute) {
    mem_write8(0xB8000 + static_cast<uint32_t>(cell) * 2, character);
    mem_write8(0xB8000 + static_cast<uint32_t>(cell) * 2 + 1, attribute);
}

class TerminalScreenImage : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        video_set_mode(VIDEO_MODE_80x25);
    }
};

TEST_F(TerminalScreenImage, CellsComeFromTheDisplayStartAndTheCursorFollowsIt) {
    text_cell(0, 'A', 0x07);
    text_cell(160, 'B', 0x1E);
    text_cell(160 + 2 * 80 + 5, 'C', 0x4F);
    crtc_write(0x0C, 0);
    crtc_write(0x0D, 160);  // two rows down
    crtc_write(0x0E, 0x01);
    crtc_write(0x0F, 0x00);  // cursor at cell 256: row 1, column 16 of the display
    video_normal_cursor();

    ScreenImage image;
    capture_screen_image(image);
    ASSERT_EQ(image.rows, 25);
    ASSERT_EQ(image.cells.size(), 25u * 80u);
    EXPECT_EQ(image.cells[0], 0x1E00 | 'B');
    EXPECT_EQ(image.cells[2 * 80 + 5], 0x4F00 | 'C');
    EXPECT_TRUE(image.cursor_visible);
    EXPECT_EQ(image.cursor_row, 1);
    EXPECT_EQ(image.cursor_column, 16);

    // A cursor above the display start is not on the screen.
    crtc_write(0x0E, 0);
    crtc_write(0x0F, 10);
    capture_screen_image(image);
    EXPECT_FALSE(image.cursor_visible);
    video_hide_cursor();
    crtc_write(0x0F, 170);
    capture_screen_image(image);
    EXPECT_FALSE(image.cursor_visible);
}

TEST_F(TerminalScreenImage, ColoursGoThroughThePaletteToTheDac) {
    ScreenImage image;
    capture_screen_image(image);
    EXPECT_EQ(image.colours, standard_colours());

    // DAC entry 0x14 is colour 6 (brown) by the default palette.
    port_out8(0x3C8, 0x14);
    port_out8(0x3C9, 63);
    port_out8(0x3C9, 32);
    port_out8(0x3C9, 1);
    capture_screen_image(image);
    EXPECT_EQ(image.colours[6], (Rgb{255, 130, 4}));
    EXPECT_EQ(image.colours[4], standard_colours()[4]);
}

TEST_F(TerminalScreenImage, RedefinedGlyphsShowAsBrailleTheRestAsCodePage437) {
    // Plane 2 at A000:0, character 0xC0 gets a full top scan line, then text mode again.
    port_out8(0x3C4, 2), port_out8(0x3C5, 0x04);
    port_out8(0x3C4, 4), port_out8(0x3C5, 0x07);
    port_out8(0x3CE, 4), port_out8(0x3CF, 0x02);
    port_out8(0x3CE, 5), port_out8(0x3CF, 0x00);
    port_out8(0x3CE, 6), port_out8(0x3CF, 0x04);
    for (int line = 0; line < 16; ++line) mem_write8(0xA0000 + 0xC0 * 32 + line, line == 0 ? 0xFF : 0x00);
    port_out8(0x3C4, 2), port_out8(0x3C5, 0x03);
    port_out8(0x3C4, 4), port_out8(0x3C5, 0x02);
    port_out8(0x3CE, 4), port_out8(0x3CF, 0x00);
    port_out8(0x3CE, 5), port_out8(0x3CF, 0x10);
    port_out8(0x3CE, 6), port_out8(0x3CF, 0x0E);

    ScreenImage image;
    capture_screen_image(image);
    EXPECT_EQ(uint32_t{image.glyphs[0xC0]}, 0x2809u);  // dots 1 and 4: the top row
    EXPECT_EQ(uint32_t{image.glyphs[0xC1]}, 0x2534u);
    EXPECT_EQ(uint32_t{image.glyphs[0x1B]}, 0x2190u);

    // The 8x8 font: 50 rows, and a mode set brings the standard font back.
    video_load_8x8_font();
    capture_screen_image(image);
    EXPECT_EQ(image.rows, 50);
    EXPECT_EQ(uint32_t{image.glyphs[0xC0]}, 0x2514u);
}

TEST(TerminalColourMode, TrueColourOnlyWhenAnnounced) {
    EXPECT_EQ(terminal_colour_mode("truecolor"), ColourMode::truecolor);
    EXPECT_EQ(terminal_colour_mode("24bit"), ColourMode::truecolor);
    EXPECT_EQ(terminal_colour_mode(nullptr), ColourMode::classic16);
    EXPECT_EQ(terminal_colour_mode(""), ColourMode::classic16);
    EXPECT_EQ(terminal_colour_mode("yes"), ColourMode::classic16);
}

}  // namespace

// The terminal's colours from COLORTERM, TERM and its terminfo description
// (compiled descriptions written here, in the 16-bit and the 32-bit format,
// with the extended RGB and Tc flags), and the bytes each mode sends.
namespace {

struct Description {
    const char* name;
    int colours;            // -1: not given
    bool wide;              // the 32-bit format
    const char* extended;   // an extended flag set, or null
};

void put16(std::vector<unsigned char>& bytes, int value) {
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

std::vector<unsigned char> compiled_description(const Description& d) {
    std::vector<unsigned char> bytes;
    std::string names = std::string(d.name) + "|a terminal for tests";
    constexpr int NUMBERS = 15;
    put16(bytes, d.wide ? 01036 : 0432);
    put16(bytes, static_cast<int>(names.size()) + 1);
    put16(bytes, 2);  // two flags: auto_left_margin, auto_right_margin
    put16(bytes, NUMBERS);
    put16(bytes, 1);  // one string: back_tab
    put16(bytes, 4);  // its table: "\x1b[Z" and the zero
    bytes.insert(bytes.end(), names.begin(), names.end());
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(1);
    if (bytes.size() % 2) bytes.push_back(0);
    for (int i = 0; i < NUMBERS; ++i) {
        int value = i == 13 ? d.colours : i == 0 ? 80 : -1;
        if (d.wide) {
            put16(bytes, value & 0xFFFF);
            put16(bytes, (value >> 16) & 0xFFFF);
        } else {
            put16(bytes, value);
        }
    }
    put16(bytes, 0);
    for (char c : std::string("\x1b[Z")) bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0);
    if (d.extended != nullptr) {
        // One extended string too, so the names come after its value.
        if (bytes.size() % 2) bytes.push_back(0);
        std::string flag = d.extended;
        std::string value = "\x1b]12;%p1%s\x07";
        put16(bytes, 2);  // flags: AX and ours
        put16(bytes, 0);
        put16(bytes, 1);  // one string: Cs
        put16(bytes, 1 + 3);
        put16(bytes, static_cast<int>(value.size() + 1 + 3 + flag.size() + 1 + 3));
        bytes.push_back(1);
        bytes.push_back(1);
        put16(bytes, 0);                               // Cs's value
        put16(bytes, 0);                               // name AX
        put16(bytes, 3);                               // name of our flag
        put16(bytes, static_cast<int>(3 + flag.size() + 1));  // name Cs
        for (char c : value) bytes.push_back(static_cast<unsigned char>(c));
        bytes.push_back(0);
        for (const std::string& name : {std::string("AX"), flag, std::string("Cs")}) {
            bytes.insert(bytes.end(), name.begin(), name.end());
            bytes.push_back(0);
        }
    }
    return bytes;
}

class TerminalColours : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wavepick-terminfo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        const Description descriptions[] = {
            {"eightterm", 8, false, nullptr},    {"wideterm", 256, false, nullptr},
            {"directterm", 0x1000000, true, nullptr}, {"rgbterm", 256, false, "RGB"},
            {"tcterm", 256, true, "Tc"},          {"offterm", 256, false, "XT"},
            {"xterm-256color", 8, false, nullptr},
        };
        for (const Description& d : descriptions) {
            std::string dir = folder_ + "/" + std::string(1, d.name[0]);
            std::filesystem::create_directories(dir);
            std::vector<unsigned char> bytes = compiled_description(d);
            std::ofstream(dir + "/" + d.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(TerminalColours, ModeFromColortermTermAndTerminfoAndTheBytesOfEach) {
    struct Case {
        const char* colorterm;
        const char* term;
        ColourMode mode;
        const char* sgr;  // what a cell in 0x1E (yellow on blue) is sent with
    };
    const char* truecolor_sgr = "\x1b[0;38;2;255;255;85;48;2;0;0;170m";
    const char* palette_sgr = "\x1b[0;38;5;227;48;5;19m";
    const char* classic_sgr = "\x1b[0;93;44m";
    const Case cases[] = {
        {"truecolor", "eightterm", ColourMode::truecolor, truecolor_sgr},
        {"24bit", nullptr, ColourMode::truecolor, truecolor_sgr},
        {nullptr, "directterm", ColourMode::truecolor, truecolor_sgr},
        {nullptr, "rgbterm", ColourMode::truecolor, truecolor_sgr},
        {nullptr, "tcterm", ColourMode::truecolor, truecolor_sgr},
        {nullptr, "wideterm", ColourMode::palette256, palette_sgr},
        {nullptr, "offterm", ColourMode::palette256, palette_sgr},
        {"", "screen-256color", ColourMode::palette256, palette_sgr},
        {nullptr, "xterm-256color", ColourMode::palette256, palette_sgr},
        {"yes", "eightterm", ColourMode::classic16, classic_sgr},
        {nullptr, "unknownterm", ColourMode::classic16, classic_sgr},
        {nullptr, "../e/eightterm", ColourMode::classic16, classic_sgr},
        {nullptr, "", ColourMode::classic16, classic_sgr},
        {nullptr, nullptr, ColourMode::classic16, classic_sgr},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.colorterm ? c.colorterm : "(unset)") + " / " + (c.term ? c.term : "(unset)");
        ColourMode mode = terminal_colour_mode(c.colorterm, c.term, {folder_ + "/none", folder_});
        EXPECT_EQ(mode, c.mode) << what;
        Renderer renderer(mode);
        renderer.resize(80, 25);
        ScreenImage image;
        image.rows = 25;
        image.cells.assign(25 * 80, 0x1E00 | 'x');
        image.colours = standard_colours();
        for (int code = 0; code < 256; ++code) image.glyphs[code] = U'x';
        std::string out;
        renderer.render(image, out);
        std::string first_cell = std::string("\x1b[1H") + c.sgr + "x";
        EXPECT_EQ(out.substr(0, first_cell.size()), first_cell) << what;
    }
}

TEST(TerminalSize, AskedOfXtermAndThoseLikeItOnly) {
    struct Case {
        const char* term;
        bool multiplexer;
        const char* request;
    };
    const Case cases[] = {
        {"xterm", false, "\x1b[8;50;80t"}, {"xterm-256color", false, "\x1b[8;50;80t"},
        {"xterm-256color", true, ""},      {"screen", false, ""},
        {"tmux-256color", false, ""},      {"linux", false, ""},
        {nullptr, false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(window_size_request(c.term, c.multiplexer, 50, 80), c.request) << (c.term ? c.term : "(unset)");
    EXPECT_EQ(window_size_request("xterm", false, 24, 100), "\x1b[8;24;100t");
}

}  // namespace

// xterm is asked for the screen's rows when the text mode needs more than it
// has, and gets its own size back at the end; the bytes come from the pane.
namespace {

TEST(TerminalSizeRequest, XtermIsAskedForTheScreensRowsAndGetsItsSizeBack) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    TmuxSession::Options options;
    options.rows = 24;
    TmuxSession session("sleep 0.5; env -u TMUX TERM=xterm " + shell_quote(PROBE) + " 50", options);
    ASSERT_TRUE(session.started());
    std::string bytes_path = session.directory() + "/bytes";
    session.tmux({"pipe-pane", "-t", "test", "-o", "cat >> " + shell_quote(bytes_path)});
    ASSERT_TRUE(session.wait_for_text("Terminal probe")) << session.capture();
    session.send_keys({"q"});
    ASSERT_EQ(session.exit_status(), 0);
    std::string bytes;
    for (int attempt = 0; attempt < 100 && bytes.find("\x1b[?1049l") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bytes = read_file(bytes_path);
    }
    size_t asked = bytes.find("\x1b[8;50;80t");
    ASSERT_NE(asked, std::string::npos) << "no request for 50 rows";
    size_t back = bytes.find("\x1b[8;24;80t", asked);
    EXPECT_NE(back, std::string::npos) << "the old size is not asked back";
    EXPECT_LT(back, bytes.find("\x1b[?1049l")) << "asked back after leaving the screen";
}

}  // namespace

// Ctrl-Z stops the program as it stops any other; the shell gets its
// terminal back, and `fg` brings the whole screen back. Ctrl-C stays a key.
namespace {

TEST_F(TerminalTest, CtrlZSuspendsAndFgBringsTheWholeScreenBack) {
    for (const char* shell_command : {"ENV= exec sh -i", "exec bash --norc --noprofile -i"}) {
        SCOPED_TRACE(shell_command);
        ProbeInShell shell({}, shell_command);
        ASSERT_TRUE(shell.start());
        EXPECT_TRUE(shell.key_shows("C-c", 0x2E03)) << shell.session().capture();
        shell.session().send_keys({"C-z"});
        EXPECT_EQ(shell.exit_status(), 128 + SIGTSTP) << shell.session().capture();
        shell.expect_terminal_back();

        shell.session().send_text("fg");
        shell.session().send_keys({"Enter"});
        // Drawn again in full, over what the shell wrote meanwhile.
        EXPECT_TRUE(shell.session().wait_until([](const std::string& screen) {
            return screen.find("Terminal probe") != std::string::npos && screen.find("Glyphs:") != std::string::npos &&
                   screen.find("KEY 2E03  (#1)") != std::string::npos &&
                   screen.find("Status: 1 keys, last 2E03") != std::string::npos && screen.find("ended=") == std::string::npos;
        })) << shell.session().capture();
        EXPECT_EQ(shell.session().pane_format("#{alternate_on}"), "1");
        EXPECT_EQ(shell.session().pane_format("#{cursor_flag}"), "1");  // the probe's cursor, behind its last key
        EXPECT_TRUE(shell.key_shows("a", 0x1E61)) << shell.session().capture();  // raw again
        shell.session().send_keys({"q"});
        EXPECT_TRUE(shell.session().wait_until([](const std::string& screen) {
            return screen.find("Terminal probe") == std::string::npos;
        })) << shell.session().capture();
        EXPECT_EQ(shell.session().pane_format("#{alternate_on}"), "0");
    }
}

// In the C locale the terminal gets no byte beyond ASCII: the lines and
// blocks come from its line-drawing set, the rest as look-alikes.
TEST_F(TerminalTest, CLocaleGetsNoByteBeyondAsciiAndTheTerminalsLines) {
    TmuxSession::Options options;
    options.environment = {"LC_ALL=C"};
    ProbeInShell shell(options);
    ASSERT_TRUE(shell.session().started());
    std::string bytes_path = shell.session().directory() + "/bytes";
    shell.session().tmux({"pipe-pane", "-t", "test", "-o", "cat >> " + shell_quote(bytes_path)});
    ASSERT_TRUE(shell.start());
    EXPECT_TRUE(shell.session().wait_for_text("Redefined: #")) << shell.session().capture();  // the Braille glyph
    shell.session().send_keys({"q"});
    EXPECT_EQ(shell.exit_status(), 0);
    std::string bytes;
    for (int attempt = 0; attempt < 100 && bytes.find("\x1b[?1049l") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bytes = read_file(bytes_path);
    }
    ASSERT_NE(bytes.find("\x1b[?1049h"), std::string::npos);
    size_t high = std::count_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    EXPECT_EQ(high, 0u);
    // The glyph row's 0xB0-0xBF: shades, lines and corners from the set of
    // the terminal tmux is (its default-terminal).
    std::string term = shell.session().tmux({"show-options", "-gv", "default-terminal"});
    while (!term.empty() && term.back() == '\n') term.pop_back();
    LineDrawing drawing = terminal_line_drawing(term.c_str(), terminfo_places());
    ASSERT_TRUE(drawing.available()) << term;
    std::string lines = drawing.enter;
    for (char vt100 : std::string("aaaxuuukkuxkjjjk")) lines += drawing.characters[static_cast<unsigned char>(vt100)];
    EXPECT_NE(bytes.find(lines), std::string::npos) << term;
    shell.expect_terminal_back();
}

TEST(TerminalCharset, EncodingOfTheLocalesCharacterSet) {
    struct Case {
        const char* codeset;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"UTF-8", TextEncoding::utf8},          {"utf8", TextEncoding::utf8},
        {"ISO-8859-1", TextEncoding::latin1},   {"ISO8859-1", TextEncoding::latin1},
        {"iso_8859-1", TextEncoding::latin1},   {"ISO-8859-15", TextEncoding::ascii},
        {"ANSI_X3.4-1968", TextEncoding::ascii}, {"US-ASCII", TextEncoding::ascii},
        {"KOI8-R", TextEncoding::ascii},        {"", TextEncoding::ascii},
        {nullptr, TextEncoding::ascii},
    };
    for (const Case& c : cases) EXPECT_EQ(text_encoding_of_codeset(c.codeset), c.encoding) << (c.codeset ? c.codeset : "(null)");
}

TEST(TerminalCharset, EncodingOfTheUsersLocaleAndOfOneTheSystemLacks) {
    struct Case {
        const char* lc_all;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"C", TextEncoding::ascii},
        {"POSIX", TextEncoding::ascii},
        {"C.UTF-8", TextEncoding::utf8},
        {"xx_XX.UTF-8", TextEncoding::utf8},  // not installed: judged by its name
        {"xx_XX.ISO-8859-1", TextEncoding::ascii},
    };
    const char* saved = std::getenv("LC_ALL");
    std::string saved_value = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(locale_text_encoding(), c.encoding) << c.lc_all;
    }
    if (saved != nullptr) {
        setenv("LC_ALL", saved_value.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

// A compiled description with the four line-drawing strings (any of them
// may be left out), in the 16-bit or the 32-bit format.
std::vector<unsigned char> line_drawing_description(const char* name, bool wide, const char* smacs, const char* rmacs,
                                                    const char* acsc, const char* enacs) {
    std::vector<unsigned char> bytes;
    std::string names = std::string(name) + "|lines for tests";
    constexpr int NUMBERS = 14, STRINGS = 156;
    std::vector<std::pair<int, const char*>> values = {{25, smacs}, {38, rmacs}, {146, acsc}, {155, enacs}};
    std::string table;
    std::vector<int> offsets(STRINGS, -1);
    for (const auto& [index, value] : values) {
        if (value == nullptr) continue;
        offsets[static_cast<size_t>(index)] = static_cast<int>(table.size());
        table += value;
        table += '\0';
    }
    put16(bytes, wide ? 01036 : 0432);
    put16(bytes, static_cast<int>(names.size()) + 1);
    put16(bytes, 1);
    put16(bytes, NUMBERS);
    put16(bytes, STRINGS);
    put16(bytes, static_cast<int>(table.size()));
    bytes.insert(bytes.end(), names.begin(), names.end());
    bytes.push_back(0);
    bytes.push_back(1);
    if (bytes.size() % 2) bytes.push_back(0);
    for (int i = 0; i < NUMBERS; ++i) {
        put16(bytes, i == 13 ? 8 : -1);
        if (wide) put16(bytes, i == 13 ? 0 : -1);
    }
    for (int offset : offsets) put16(bytes, offset);
    bytes.insert(bytes.end(), table.begin(), table.end());
    return bytes;
}

TEST(TerminalCharset, LineDrawingFromTheDescriptionOrTheVt100s) {
    char pattern[] = "/tmp/wavepick-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    struct Description {
        const char* name;
        bool wide;
        const char *smacs, *rmacs, *acsc, *enacs;
    };
    const Description descriptions[] = {
        {"shiftterm", false, "\x0e", "\x0f", "qqxxl\xda", "\x1b)0"},
        {"wideshift", true, "\x0e", "\x0f", "qq", nullptr},
        {"xterm-lines", false, "\x1b(0", "\x1b(B", "``aaqqxx", nullptr},
        {"xterm-nolines", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Description& d : descriptions) {
        std::filesystem::create_directories(folder + "/" + std::string(1, d.name[0]));
        std::vector<unsigned char> bytes = line_drawing_description(d.name, d.wide, d.smacs, d.rmacs, d.acsc, d.enacs);
        std::ofstream(folder + "/" + d.name[0] + "/" + d.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> places = {folder};

    LineDrawing shift = terminal_line_drawing("shiftterm", places);
    EXPECT_EQ(shift.enter, "\x0e");
    EXPECT_EQ(shift.leave, "\x0f");
    EXPECT_EQ(shift.enable, "\x1b)0");
    EXPECT_EQ(shift.characters['q'], 'q');
    EXPECT_EQ(shift.characters['l'], '\xda');  // a set in the terminal's own font
    EXPECT_EQ(shift.characters['k'], 0);
    LineDrawing wide = terminal_line_drawing("wideshift", places);
    EXPECT_EQ(wide.enter, "\x0e");
    EXPECT_EQ(wide.characters['q'], 'q');
    EXPECT_EQ(wide.enable, "");
    EXPECT_TRUE(terminal_line_drawing("xterm-lines", places).available());
    EXPECT_EQ(terminal_line_drawing("xterm-lines", places).characters['j'], 0);
    // A description without the strings has no set, whatever its name.
    EXPECT_FALSE(terminal_line_drawing("xterm-nolines", places).available());
    // No description: the VT100's for its family, none for the rest.
    LineDrawing vt100 = terminal_line_drawing("xterm-unknown", places);
    EXPECT_EQ(vt100.enter, "\x1b(0");
    EXPECT_EQ(vt100.leave, "\x1b(B");
    EXPECT_EQ(vt100.characters['x'], 'x');
    EXPECT_FALSE(terminal_line_drawing("dumb", places).available());
    EXPECT_FALSE(terminal_line_drawing(nullptr, places).available());
    // Bytes that are no description, or one cut short, give nothing wrong.
    EXPECT_FALSE(terminfo_line_drawing_of({1, 2, 3}).found);
    std::vector<unsigned char> cut = line_drawing_description("cut", false, "\x0e", "\x0f", "qq", nullptr);
    cut.resize(cut.size() - 4);
    TerminfoLineDrawing cut_drawing = terminfo_line_drawing_of(cut);
    EXPECT_EQ(cut_drawing.enter, "\x0e");
    EXPECT_EQ(cut_drawing.pairs, "");
    std::filesystem::remove_all(folder);
}

}  // namespace
