// The real program on a real terminal: started in a folder of modules under
// tmux, used as a person would, and quit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config_test_files.h"
#include "fixtures/module_writers.h"
#include "fixtures/tmux_session.h"
#include "shell/config_block.h"

namespace {

const std::string BUILT = WAVEPICK_PROGRAM;  // as built, without a stored configuration

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void write_module(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ModuleSpec named_samples(const std::string& prefix, int count) {
    ModuleSpec layout;
    for (int i = 0; i < count; ++i) {
        SampleSpec sample;
        sample.name = prefix + " " + std::to_string(i);
        sample.data = Bytes(200 + 10 * size_t(i), 0x80);
        layout.samples.push_back(sample);
    }
    return layout;
}

class Wavepick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(std::filesystem::exists(BUILT)) << BUILT << " is not built";
        // A configured copy: no sound card, samples saved to the start directory.
        ConfigBlock block;
        std::strcpy(block.marker, "Config:");
        block.device = 0;
        std::vector<uint8_t> program = config_test::read_bytes(BUILT);
        std::vector<uint8_t> tail = config_test::block_bytes(block);
        program.insert(program.end(), tail.begin(), tail.end());
        config_test::write_bytes(folder.file("wavepick"), program, 0755);

        std::string mods = folder.file("mods");
        std::filesystem::create_directories(mods + "/more songs");
        write_module(mods + "/a_broken.mod", Bytes(3000, 0x21));
        write_module(mods + "/b_first.s3m", write_s3m(named_samples("first", 30)));
        write_module(mods + "/more songs/\xC3\xBCmlaut and a long name.mod", write_mod(named_samples("second", 4)));
    }

    // Starts the program in the modules folder, noting the terminal
    // settings before and after.
    void start(TmuxSession& session) {
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.wait_for_text("file selector")) << session.capture();
    }
    std::string command(const std::string& words = "") const {
        return "cd " + shell_quote(folder.file("mods")) + " && stty -g > ../before && ../wavepick --no-audio " + words +
               "; s=$?; stty -g > ../after; (exit $s)";
    }
    static bool shows(TmuxSession& session, const std::string& text) { return session.wait_for_text(text); }

    config_test::TempFolder folder;
};

TEST_F(Wavepick, PickMoveTagChangeModuleLoadErrorAndQuit) {
    TmuxSession session(command());
    start(session);
    // The highlight starts on the first file: the broken one.
    session.send_keys({"Enter"});
    ASSERT_TRUE(shows(session, "File format is not supported")) << session.capture();
    session.send_keys({"Space"});
    session.send_keys({"Down", "Enter"});
    ASSERT_TRUE(shows(session, "Wavepick 2.42 by Kiv =F1 Help=")) << session.capture();
    ASSERT_TRUE(shows(session, "Name: first 0")) << session.capture();

    // Down twice, then tag: the tag mark shows behind "first 2" and the
    // highlight moves on.
    session.send_keys({"Down", "Down", "Space"});
    ASSERT_TRUE(shows(session, "Name: first 3")) << session.capture();
    auto lines = session.capture_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3].substr(0, 7), "first 2");
    EXPECT_EQ(lines[3].substr(47), " \xE2\x96\xA0") << lines[3];  // U+25A0, code page 437's 0xFE, in column 49

    // Page Down scrolls the window by one row, as the list does.
    session.send_keys({"PageDown"});
    ASSERT_TRUE(shows(session, "Name: first 22")) << session.capture();
    lines = session.capture_lines();
    EXPECT_EQ(lines[1].substr(0, 7), "first 4") << session.capture();

    // Alt-C: into the subdirectory, where the long name shows cut.
    session.send_keys({"M-c"});
    ASSERT_TRUE(shows(session, "file selector")) << session.capture();
    session.send_keys({"Home", "Down", "Down", "Enter"});
    ASSERT_TRUE(shows(session, "\xC3\xBCmlaut and ~")) << session.capture();  // 11 characters and "~"
    session.send_keys({"Enter"});
    ASSERT_TRUE(shows(session, "Name: second 0")) << session.capture();
    ASSERT_TRUE(shows(session, "FileName: \xC3\xBCmlaut00")) << session.capture();

    session.send_keys({"Escape"});
    std::optional<int> status = session.exit_status();
    ASSERT_TRUE(status.has_value()) << session.capture();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(session.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(read_text(folder.file("after")), read_text(folder.file("before")));
}

TEST_F(Wavepick, EscapeInTheFirstSelectionEndsWithStatusOne) {
    TmuxSession session(command());
    start(session);
    session.send_keys({"Escape"});
    std::optional<int> status = session.exit_status();
    ASSERT_TRUE(status.has_value()) << session.capture();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(session.pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(read_text(folder.file("after")), read_text(folder.file("before")));
}

TEST_F(Wavepick, EveryKeyOfTheMainScreenShowsItsEffect) {
    TmuxSession session(command());
    start(session);
    session.send_keys({"Down", "Enter"});
    ASSERT_TRUE(shows(session, "Name: first 0")) << session.capture();
    struct Step {
        std::vector<std::string> keys;
        std::string shown;
    };
    const Step steps[] = {
        {{"End"}, "Name: first 29"},
        {{"Home"}, "Name: first 0"},
        {{"*"}, "base octave: 4"},
        {{"/", "/"}, "base octave: 2"},
        {{"M-3"}, "- Signed"},
        {{"M--"}, "- Unsigned"},
        {{"M-l"}, "Loop: On"},
        {{"M-p"}, "scoPe: Off"},
        {{"M-p"}, "scoPe: Cont"},
        {{"M-t"}, "first 0                              200  8363 \xE2\x96\xA0\xE2\x96\xA0"},
        {{"M-u"}, "Loop: On"},
        {{"M-d"}, "Wavepick 2.42 by Kiv"},
    };
    for (const Step& step : steps) {
        session.send_keys(step.keys);
        EXPECT_TRUE(shows(session, step.shown)) << step.keys[0] << "\n" << session.capture();
    }
    session.send_keys({"M-x"});
    std::optional<int> status = session.exit_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// "wavepick FILE" opens the module at once, named relative or absolute (a
// word beginning with "/" that names a file is no option); a file that does
// not load is reported and the file selector follows, as it does for Alt-C.
// A folder named so is where the selector starts.
TEST_F(Wavepick, ModuleNamedOnTheCommandLineOpensAtOnce) {
    for (const std::string& named : {std::string("b_first.s3m"), shell_quote(folder.file("mods/b_first.s3m")),
                                     shell_quote("more songs/\xC3\xBCmlaut and a long name.mod")}) {
        TmuxSession session(command(named));
        ASSERT_TRUE(session.started());
        bool second = named.find("mlaut") != std::string::npos;
        ASSERT_TRUE(shows(session, second ? "Name: second 0" : "Name: first 0")) << named << "\n" << session.capture();
        EXPECT_TRUE(shows(session, "Wavepick 2.42 by Kiv =F1 Help=")) << session.capture();
        session.send_keys({"M-c"});
        ASSERT_TRUE(shows(session, "file selector")) << session.capture();
        session.send_keys({"Escape", "Escape"});
        std::optional<int> status = session.exit_status();
        ASSERT_TRUE(status.has_value()) << session.capture();
        EXPECT_EQ(*status, 0);
    }
    // A folder is where the file selector starts.
    for (const std::string& named : {shell_quote("more songs"), shell_quote(folder.file("mods/more songs"))}) {
        TmuxSession session(command(named));
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(shows(session, "\xC3\xBCmlaut and ~")) << named << "\n" << session.capture();
        session.send_keys({"Escape"});
        std::optional<int> status = session.exit_status();
        ASSERT_TRUE(status.has_value()) << session.capture();
        EXPECT_EQ(*status, 1);
    }
    const struct {
        std::string named;
        const char* message;
    } failures[] = {{"no_such.mod", "Error opening file"},
                    {shell_quote(folder.file("mods/no such.mod")), "Error opening file"},
                    {"a_broken.mod", "File format is not supported"}};
    for (const auto& failure : failures) {
        TmuxSession session(command(failure.named));
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(shows(session, failure.message)) << failure.named << "\n" << session.capture();
        session.send_keys({"Enter"});
        ASSERT_TRUE(shows(session, "file selector")) << session.capture();
        session.send_keys({"Down", "Enter"});
        ASSERT_TRUE(shows(session, "Name: first 0")) << session.capture();
        session.send_keys({"Escape"});
        std::optional<int> status = session.exit_status();
        ASSERT_TRUE(status.has_value()) << session.capture();
        EXPECT_EQ(*status, 0);
    }
}

// A terminal delivers a paste in one burst, far more keys than the BIOS
// buffer holds; none of them may be lost.
TEST_F(Wavepick, PastedTextArrivesWhole) {
    TmuxSession session(command());
    start(session);
    session.send_keys({"Down", "Enter"});
    ASSERT_TRUE(shows(session, "Name: first 0")) << session.capture();
    session.send_keys({"M-n"});
    const std::string pasted = "A pasted name of 32 characters!!";
    session.send_text(pasted + "\r");
    EXPECT_TRUE(shows(session, "Name: " + pasted)) << session.capture();
    session.send_keys({"M-x"});
    std::optional<int> status = session.exit_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

}  // namespace
