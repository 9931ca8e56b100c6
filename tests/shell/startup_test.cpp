#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../ui/main_screen_setup.h"
#include "../ui/temp_folder.h"
#include "config_test_files.h"
#include "export/save_settings.h"
#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/dos/console.h"
#include "platform/dos/exit_actions.h"
#include "platform/headless.h"
#include "platform/host/program_file.h"
#include "platform/devices/vga.h"
#include "shell/command_loop.h"
#include "shell/startup.h"
#include "sound/sound_state.h"
#include "ui/file_selector.h"

namespace {

// Start-up on the headless machine, from a folder of modules, with a
// configured stand-in program file (no sound card, the start directory as
// the output directory).
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigBlock block;
        std::strcpy(block.marker, "Config:");
        block.device = DEVICE_NONE;
        std::vector<uint8_t> program = config_test::program_bytes(600);
        std::vector<uint8_t> tail = config_test::block_bytes(block);
        program.insert(program.end(), tail.begin(), tail.end());
        config_test::write_bytes(program_folder.file("wavepick"), program);
        program_file_use_stand_in(program_folder.file("wavepick"));

        headless_start();
        reset_sound_state();
        reset_save_settings();
        reset_status_line();
        reset_screen_state();
        reset_file_selector();
        SampleTable = nullptr;
        sample_buffer = nullptr;
        module_file = NO_FILE;
        module_image = NO_FILE;  // a restart closes it too
        selector_index = 17;  // whatever a previous run left

        TempFolder::make_dir("sub");
        TempFolder::make_file("a_broken.s3m", std::string(500, 'x'));
        Bytes good = write_s3m(small_module_spec());
        TempFolder::make_file("b_good.s3m", std::string(good.begin(), good.end()));
        // ".", "..", "sub", "a_broken.s3m", "b_good.s3m"
    }
    void TearDown() override { program_file_use_stand_in(""); }

    int run(std::vector<std::string> words) {
        words.insert(words.begin(), "wavepick");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        return wavepick_main(int(argv.size()), argv.data());
    }
    // The whole program: its result goes to program_exit, which runs the
    // exit actions, as the host entry does.
    int run_to_exit(std::vector<std::string> words = {}) {
        try {
            program_exit(run(std::move(words)));
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
    }

    config_test::TempFolder program_folder;
    TempFolder modules;
};

TEST_F(Startup, PicksAModuleBrowsesAndQuitsWithStatusZero) {
    schedule_keys({0x5000, 0x1C0D,           // down to b_good.s3m, pick it
                   0x5000, 0x3920, 0x011B});  // down, tag, Esc
    try {
        int status = run({});
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(module_file_name, "b_good.s3m");
        EXPECT_EQ(current_index, 2);
        EXPECT_EQ(SampleTable[1].tagged, 1);
        EXPECT_EQ(screen_text(1, 1, 13), "Wavepick 2.42");
        EXPECT_EQ(screen_text(1, 2, 12), "looping ramp");
        EXPECT_LT(dos_seek(module_file, 0, SEEK_FROM_START), 0);  // closed at the end
        program_exit(status);
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(SampleTable, nullptr);  // released
    EXPECT_EQ(video_rows(), 25);
    EXPECT_TRUE(vga_cursor_visible());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(modules.path()));
}

// The first module already gets the note of the samples its list leaves out.
TEST_F(Startup, AFirstModuleOfMoreThan99SamplesIsNoted) {
    Bytes many = write_xm(xm_of_many_samples(130, 16));
    TempFolder::make_file("c_many.xm", std::string(many.begin(), many.end()));
    schedule_keys({0x5000, 0x5000, 0x1C0D, 0x011B});  // down twice to c_many.xm, pick it, Esc
    try {
        // The screen as the program leaves it, before the exit actions.
        int status = run({});
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(module_file_name, "c_many.xm");
        EXPECT_EQ(sample_count, 99);
        const std::string note = "This module holds 130 samples; the list shows the first 99.";
        EXPECT_EQ(screen_text(1, 25, int(note.size())), note);
        EXPECT_EQ(screen_text(1, 2, 9), "sample 0 ");
        program_exit(status);
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

TEST_F(Startup, StartsWithTheHighlightOnTheFirstFile) {
    schedule_keys({0x1C0D});  // Enter on whatever is highlighted: a_broken.s3m
    EXPECT_THROW(run({}), HeadlessInputExhausted);  // waiting in the message box
    EXPECT_STREQ(module_file_name, "a_broken.s3m");
    EXPECT_EQ(screen_text(28, 22, 32), "\xBA File format is not supported \xBA");
    EXPECT_EQ(video_rows(), 50);  // on the selector's screen
}

TEST_F(Startup, LoadErrorsSendTheUserBackToTheSelector) {
    schedule_keys({0x1C0D, 0x3920,          // a_broken.s3m, a key for the message box
                   0x5000, 0x1C0D, 0x011B});  // then b_good.s3m, and quit
    EXPECT_EQ(run_to_exit(), 0);
    EXPECT_STREQ(module_file_name, "b_good.s3m");
}

TEST_F(Startup, CancelAtTheFirstSelectionEndsWithStatusOneAndRestoresEverything) {
    // Into the subdirectory by name first: the start directory comes back.
    schedule_typing("csub\r\x1b");
    EXPECT_EQ(run_to_exit(), 1);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(modules.path()));
    EXPECT_EQ(SampleTable, nullptr);
    EXPECT_EQ(video_rows(), 25);
    EXPECT_TRUE(vga_cursor_visible());
    EXPECT_STREQ(start_dir, modules.path().c_str());
}

TEST_F(Startup, EmptyOutputDirBecomesTheStartDirectory) {
    schedule_typing("\x1b");
    EXPECT_EQ(run_to_exit(), 1);
    EXPECT_EQ(std::string(output_dir), modules.path() + "/");
}

TEST_F(Startup, ABadOptionStopsBeforeTheScreen) {
    EXPECT_EQ(run_to_exit({"song.mod", "/q", "/l"}), 1);
    EXPECT_NE(headless_line_output().find("Bad option: q\n"), std::string::npos);
    EXPECT_FALSE(console_is_direct_video());
    EXPECT_EQ(SampleTable, nullptr);
}

}  // namespace

namespace {

// Which command-line words are module files and which are options.
TEST_F(Startup, WordsThatNameFilesAreModulesTheOthersOptions) {
    std::string absolute = modules.path() + "/b_good.s3m";
    for (const std::string& word : {std::string("b_good.s3m"), std::string("no_such.mod"), absolute,
                                    modules.path() + "/missing/x.mod", std::string("/tmp/x"), std::string("/tmp"),
                                    std::string("/usr")})
        EXPECT_TRUE(names_a_file(word.c_str())) << word;
    for (const char* word : {"/c", "/C", "/l", "/?", "/h", "/q", "/", "/cfoo", "", "/TMP", "/tm?", "/*"})
        EXPECT_FALSE(names_a_file(word)) << word;
}

// The first module named is opened before the selector would come; the
// options around it still act.
TEST_F(Startup, TheFirstModuleNamedOpensWithoutTheSelector) {
    schedule_keys({0x011B});  // Esc on the main screen
    try {
        int status = run({"/l", "b_good.s3m", "a_broken.s3m"});
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(module_file_name, "b_good.s3m");
        EXPECT_EQ(command_line_module, "b_good.s3m");
        EXPECT_EQ(gus_load_all, 0);
        program_exit(status);
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

}  // namespace
