// The real program in a real window: an X server of its own (Xvfb), keys
// sent with xdotool, the window's picture taken with xwd and compared with
// the glyphs of the VGA's fonts, cell by cell, at the window's scale.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/configured_program.h"
#include "fixtures/module_writers.h"
#include "fixtures/process_status.h"
#include "fixtures/tmux_session.h"
#include "fixtures/x_display.h"
#include "shell/config_block.h"

namespace {

const std::string BUILT = WAVEPICK_PROGRAM;

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Whether `text` stands anywhere on a screen of `rows` rows.
bool text_anywhere(const XImage& image, const std::string& text, int rows, int height, int scale) {
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column + static_cast<int>(text.size()) <= 80; ++column)
            if (text_shown(image, column, row, text, height, scale)) return true;
    return false;
}

class WindowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        if (!x_display_tools_available()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed";
        ASSERT_TRUE(std::filesystem::exists(BUILT)) << BUILT << " is not built";
        char pattern[] = "/tmp/wavepick-window-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_TRUE(write_configured_program(BUILT, folder + "/wavepick"));
        ModuleSpec layout;
        SampleSpec sample;
        sample.name = "window sample";
        sample.data = Bytes(300, 0x40);
        layout.samples.push_back(sample);
        write_bytes(folder + "/song.mod", write_mod(layout));
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::string x(const std::string& display, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display});
        return run_program(arguments);
    }

    std::string find_window(const std::string& display) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::string id = x(display, {"xdotool", "search", "--name", "^Wavepick$"});
            if (!id.empty()) return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Takes pictures of the window until `wanted` holds (true) or ten
    // seconds have passed (false).
    bool shows(const std::string& display, const std::string& window, XImage& image,
               const std::function<bool(const XImage&)>& wanted) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (read_xwd(x(display, {"xwd", "-silent", "-id", window}), image) && wanted(image)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The start of a command line that runs in the folder on `server`, the
    // drawing left to the program whatever the environment asks.
    std::string in_folder_on(const XvfbServer& server) const {
        return "cd " + shell_quote(folder) + " && env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION DISPLAY=" +
               server.display() + " ";
    }

    std::string folder;
};

TEST_F(WindowOnX, KeysFromTheWindowAndTheVgaPictureInIt) {
    XvfbServer server(1600, 1000);
    ASSERT_TRUE(server.started());
    TmuxSession session(in_folder_on(server) + "./wavepick --window --no-audio");
    ASSERT_TRUE(session.started());
    std::string window = find_window(server.display());
    ASSERT_FALSE(window.empty()) << session.capture();
    x(server.display(), {"xdotool", "windowfocus", "--sync", window});

    // The file selector, 50 rows of 9 x 8 cells, twice the VGA's size on a
    // display with room for it.
    XImage image;
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick 2.42 file selector", 8, 2);
    })) << image.width << "x" << image.height << "\n" << session.capture();
    EXPECT_EQ(image.width, 1440);
    EXPECT_EQ(image.height, 800);
    EXPECT_TRUE(text_shown(image, 0, 3, "song.mod", 8, 2));

    // Enter loads the module: the main screen, 25 rows of 9 x 16 cells.
    x(server.display(), {"xdotool", "key", "Return"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick 2.42 by Kiv =F1 Help=", 16, 2);
    })) << session.capture();
    EXPECT_TRUE(text_shown(image, 0, 1, "window sample", 16, 2));

    // F1: the help box, its corner joined to its line through the ninth column.
    x(server.display(), {"xdotool", "key", "F1"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 7, 9, "\xDA\xC4\xC4\xC4", 8, 2) && text_shown(shown, 8, 23, "     U : untag all samples", 8, 2);
    })) << session.capture();
    // The whole box is there, down to its last line.
    EXPECT_TRUE(text_shown(image, 8, 37, "     D : reDraw entire screen", 8, 2));
    EXPECT_TRUE(text_shown(image, 7, 38, "\xC0\xC4\xC4", 8, 2));

    // A letter ends the help.
    x(server.display(), {"xdotool", "key", "q"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick 2.42 by Kiv =F1 Help=", 16, 2);
    })) << session.capture();

    // Alt-V edits the volume: typed digits and Enter.
    x(server.display(), {"xdotool", "key", "alt+v"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_anywhere(shown, "New volume.(0-255)..", 25, 16, 2);
    })) << session.capture();
    x(server.display(), {"xdotool", "type", "12"});
    x(server.display(), {"xdotool", "key", "Return"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_anywhere(shown, "Volume: 12 ", 25, 16, 2);
    })) << session.capture();

    // Esc quits with status 0.
    x(server.display(), {"xdotool", "key", "Escape"});
    std::optional<int> status = session.exit_status();
    ASSERT_TRUE(status.has_value()) << session.capture();
    EXPECT_EQ(*status, 0) << session.capture();
}

// On the main screen the program runs on a few threads: SDL draws the
// picture into the window itself, with no OpenGL under it, whose software
// form (Mesa's llvmpipe, on a display without a GPU) starts a thread for
// each core.
TEST_F(WindowOnX, TheMainScreenRunsOnAFewThreads) {
    XvfbServer server(1600, 1000);
    ASSERT_TRUE(server.started());
    TmuxSession session(in_folder_on(server) + "./wavepick --window");
    ASSERT_TRUE(session.started());
    std::string window = find_window(server.display());
    ASSERT_FALSE(window.empty()) << session.capture();
    x(server.display(), {"xdotool", "windowfocus", "--sync", window});
    XImage image;
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick 2.42 file selector", 8, 2);
    })) << session.capture();
    x(server.display(), {"xdotool", "key", "Return"});
    ASSERT_TRUE(shows(server.display(), window, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick 2.42 by Kiv =F1 Help=", 16, 2) &&
               text_shown(shown, 0, 1, "window sample", 16, 2);
    })) << session.capture();

    // The window's process, as its window names it.
    std::string pid = x(server.display(), {"xdotool", "getwindowpid", window});
    ASSERT_FALSE(pid.empty()) << session.capture();
    ProcessStatus status;
    ASSERT_TRUE(read_process_status(std::stoi(pid), status)) << pid;
    std::string names;
    for (const std::string& name : status.thread_names) names += name + " ";
    EXPECT_GE(status.threads, 1);
    EXPECT_LE(status.threads, 4) << names;

    x(server.display(), {"xdotool", "key", "Escape"});
    std::optional<int> exit_status = session.exit_status();
    ASSERT_TRUE(exit_status.has_value()) << session.capture();
    EXPECT_EQ(*exit_status, 0) << session.capture();
}

}  // namespace
