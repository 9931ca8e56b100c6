#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../ui/main_screen_setup.h"
#include "../ui/temp_folder.h"
#include "export/save_settings.h"
#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "modules/module_loader.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/dos/keyboard.h"
#include "platform/devices/vga.h"
#include "shell/command_loop.h"
#include "sound/sound_state.h"
#include "ui/file_selector.h"
#include "ui/message_box.h"

namespace {

class CommandLoop : public ::testing::Test {
protected:
    void SetUp() override {
        start_main_screen_machine();
        previous_key = NO_KEY;
        quit_requested = 0;
    }

    void show(int count, int16_t index) {
        fill_samples(count);
        current_index = index;
        redraw_screen();
    }

    // One key as the loop handles it: the action, then the redraw.
    static void press(uint16_t key_code) {
        handle_key(key_code);
        update_list();
        draw_side_panel();
    }
};

struct NavigationCase {
    const char* what;
    int count;
    int16_t from;
    uint16_t key;
    int16_t expected_index;
    int16_t expected_top;
};

TEST_F(CommandLoop, NavigationKeys) {
    const NavigationCase cases[] = {
        {"page down from the first", 40, 0, KEY_PAGE_DOWN, 19, 1},
        {"page down again", 40, 19, KEY_PAGE_DOWN, 38, 20},
        {"end", 40, 0, KEY_END, 39, 21},
        {"page up from 5", 40, 5, KEY_PAGE_UP, 0, 0},
        {"up on the first", 40, 0, KEY_UP, 0, 0},
        {"down on the last", 40, 39, KEY_DOWN, 39, 21},
        {"page down near the end", 40, 35, KEY_PAGE_DOWN, 39, 21},
        {"home", 40, 30, KEY_HOME, 0, 0},
        {"down", 40, 7, KEY_DOWN, 8, 0},
        {"up", 40, 7, KEY_UP, 6, 0},
        {"end of an empty table", 0, 0, KEY_END, 0, 0},
        {"page down in an empty table", 0, 0, KEY_PAGE_DOWN, 0, 0},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.count, c.from);
        press(c.key);
        EXPECT_EQ(current_index, c.expected_index);
        EXPECT_EQ(list_top, c.expected_top);
        if (c.count > 0) {
            EXPECT_EQ(highlighted_list_row(), c.expected_index - c.expected_top + 2);
        }
    }
}

TEST_F(CommandLoop, SpaceTagsAndMovesOn) {
    show(40, 5);
    press(KEY_SPACE);
    EXPECT_EQ(SampleTable[5].tagged, 1);
    EXPECT_EQ(current_index, 6);
    EXPECT_EQ(screen_char(49, 7), 0xFE);
    press(KEY_UP);
    press(KEY_SPACE);
    EXPECT_EQ(SampleTable[5].tagged, 0);
    EXPECT_EQ(screen_char(49, 7), ' ');
}

TEST_F(CommandLoop, SpaceOnTheLastTagsItAndRedrawsTheWholeList) {
    show(40, 39);
    for (int row = 2; row <= 20; ++row) {
        console_goto(1, row);
        console_put_char('#');
    }
    press(KEY_SPACE);
    EXPECT_EQ(SampleTable[39].tagged, 1);
    EXPECT_EQ(current_index, 39);
    EXPECT_EQ(screen_char(49, 20), 0xFE);
    for (int row = 2; row <= 20; ++row) EXPECT_EQ(screen_char(1, row), 'S') << row;
}

TEST_F(CommandLoop, LoopingToggleShowsAtOnce) {
    show(3, 1);
    press(KEY_ALT_L);
    EXPECT_EQ(SampleTable[1].looping, 1);
    EXPECT_EQ(screen_char(48, 3), 0xFE);
    EXPECT_EQ(screen_text(19, 23, 4), "On  ");
    press(KEY_ALT_L);
    EXPECT_EQ(SampleTable[1].looping, 0);
    EXPECT_EQ(screen_char(48, 3), ' ');
}

TEST_F(CommandLoop, TagAllAndUntagAll) {
    show(25, 3);
    press(KEY_ALT_T);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(SampleTable[i].tagged, 1) << i;
    EXPECT_EQ(SampleTable[25].tagged, 0);  // nothing behind the table's end
    for (int row = 2; row <= 20; ++row) EXPECT_EQ(screen_char(49, row), 0xFE) << row;
    press(KEY_ALT_U);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(SampleTable[i].tagged, 0) << i;
    for (int row = 2; row <= 20; ++row) EXPECT_EQ(screen_char(49, row), ' ') << row;
}

struct SettingCase {
    const char* what;
    uint16_t key;
    uint8_t octave_before;
    uint8_t octave_after;
};

TEST_F(CommandLoop, OctaveKeys) {
    const SettingCase cases[] = {
        {"raise", KEY_OCTAVE_UP, 3, 4},
        {"raise at the top", KEY_OCTAVE_UP, 6, 6},
        {"lower", KEY_OCTAVE_DOWN, 3, 2},
        {"lower at the bottom", KEY_OCTAVE_DOWN, 0, 0},
    };
    show(3, 0);
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        base_octave = c.octave_before;
        press(c.key);
        EXPECT_EQ(base_octave, c.octave_after);
        EXPECT_EQ(screen_char(69, 3), '0' + c.octave_after);
    }
}

TEST_F(CommandLoop, SaveFormatAndSignednessKeys) {
    struct Step {
        uint16_t key;
        uint8_t format;
        uint8_t is_signed;
        const char* shown;
    };
    const Step steps[] = {
        {0x7A00, 2, 1, "- Signed  "},   // Alt-3: Farandole holds signed data
        {KEY_ALT_MINUS, 2, 0, "- Unsigned"},
        {0x7A00, 2, 1, "- Signed  "},
        {0x7800, 0, 0, "- Unsigned"},   // Alt-1
        {0x7B00, 3, 1, "- Signed  "},   // Alt-4
        {0x7C00, 4, 0, "- Unsigned"},   // Alt-5
        {0x7D00, 5, 0, "- Unsigned"},   // Alt-6
        {KEY_ALT_MINUS, 5, 1, "- Signed  "},
        {0x7900, 1, 0, "- Unsigned"},   // Alt-2
    };
    show(3, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        press(step.key);
        EXPECT_EQ(save_format, step.format);
        EXPECT_EQ(signed_output, step.is_signed);
        EXPECT_EQ(screen_text(56, 5, 10), step.shown);
        EXPECT_EQ(screen_char(52, 7 + step.format), 0xFE);
    }
}

TEST_F(CommandLoop, KeysThatLeaveTheListAlsoLeaveTheStatusMessage) {
    show(3, 0);
    format_status("Saving SONG00");
    show_status(1);
    for (uint16_t key : {KEY_OCTAVE_UP, KEY_ALT_MINUS, uint16_t(0x7B00), KEY_ALT_G, uint16_t(',')}) press(key);
    EXPECT_EQ(screen_text(1, 25, 13), "Saving SONG00");
    press(KEY_DOWN);
    EXPECT_EQ(screen_char(1, 25), 0);
}

TEST_F(CommandLoop, ScopeKeyTogglesTheState) {
    show(3, 0);
    press(KEY_ALT_P);
    EXPECT_EQ(scope_on, 0);
    EXPECT_EQ(screen_text(76, 20, 4), "Off ");
    press(KEY_ALT_P);
    EXPECT_EQ(scope_on, 1);
    EXPECT_EQ(screen_text(76, 20, 4), "Cont");
}

TEST_F(CommandLoop, RedrawKeyRebuildsTheScreen) {
    show(30, 25);
    console_goto(1, 1);
    console_put_char('#');
    console_goto(1, 2);
    console_put_char('#');
    press(KEY_ALT_D);
    EXPECT_EQ(screen_char(1, 1), 'W');
    EXPECT_EQ(list_top, 7);
    EXPECT_EQ(screen_text(1, 2, 9), "Sample 07");
    EXPECT_EQ(highlighted_list_row(), 20);
}

TEST_F(CommandLoop, QuitKeys) {
    for (uint16_t key : {KEY_ESCAPE, KEY_ALT_X}) {
        quit_requested = 0;
        show(3, 0);
        handle_key(key);
        EXPECT_EQ(quit_requested, 1) << key;
    }
}

TEST_F(CommandLoop, CtrlCSaysHowToQuitAndEndsNothing) {
    show(3, 1);
    press(KEY_CTRL_C);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(screen_text(1, 25, 27), "Press Esc or Alt-X to quit.");
    EXPECT_EQ(current_index, 1);
    // It stands like any message until the list moves.
    press(KEY_OCTAVE_UP);
    EXPECT_EQ(screen_text(1, 25, 27), "Press Esc or Alt-X to quit.");
    press(KEY_DOWN);
    EXPECT_EQ(screen_char(1, 25), 0);
}

struct RemoveCase {
    const char* what;
    std::vector<uint32_t> lengths;
    int16_t highlight;
    std::vector<uint32_t> remaining;
    int16_t expected_index;
};

TEST_F(CommandLoop, RemoveShortSamples) {
    const RemoveCase cases[] = {
        {"the highlight on the 7", {5, 0, 2, 7}, 3, {5, 7}, 1},
        {"the highlight on a removed one", {5, 0, 2, 7}, 1, {5, 7}, 0},
        {"the highlight before them", {5, 0, 2, 7}, 0, {5, 7}, 0},
        {"nothing short", {3, 4, 1000}, 2, {3, 4, 1000}, 2},
        {"all short", {0, 1, 2}, 2, {}, 0},
        {"short at the end", {9, 8, 1}, 2, {9, 8}, 1},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        show(int(c.lengths.size()), c.highlight);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            SampleTable[i].length = c.lengths[i];
            SampleTable[i].tagged = uint8_t(i % 2);
        }
        press(KEY_ALT_R);
        ASSERT_EQ(sample_count, c.remaining.size());
        for (size_t i = 0; i < c.remaining.size(); ++i) EXPECT_EQ(SampleTable[i].length, c.remaining[i]);
        EXPECT_EQ(current_index, c.expected_index);
        if (!c.remaining.empty()) {
            EXPECT_EQ(highlighted_list_row(), c.expected_index + 2);
        }
    }
}

TEST_F(CommandLoop, RemovedEntriesKeepTheirFieldsWhenTheyMove) {
    show(3, 0);
    SampleTable[0].length = 0;
    SampleTable[2].tagged = 1;
    SampleTable[2].in_card = 1;
    SampleTable[2].card_address = 0x1234;
    press(KEY_ALT_R);
    EXPECT_STREQ(SampleTable[1].name, "Sample 02");
    EXPECT_EQ(SampleTable[1].tagged, 1);
    EXPECT_EQ(SampleTable[1].in_card, 1);
    EXPECT_EQ(SampleTable[1].card_address, 0x1234u);
}

// With every sample removed the highlight rests on slot 0: what the user
// removed must neither show in the info panel nor be saved by Enter.
TEST_F(CommandLoop, NothingOfRemovedSamplesIsLeftToShowOrSave) {
    TempFolder folder;
    show(3, 2);
    for (int i = 0; i < 3; ++i) SampleTable[i].length = uint32_t(i);  // 0, 1 and 2 bytes
    press(KEY_ALT_R);
    ASSERT_EQ(sample_count, 0);
    EXPECT_EQ(screen_text(1, 21, 15), "Name:          ") << screen_row_text(21);
    EXPECT_EQ(screen_text(1, 22, 9), "Length: 0");
    press(KEY_ENTER);
    EXPECT_EQ(screen_text(1, 25, 45), "Not Saving: No sample bytes..whats the point?");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(CommandLoop, KeyCodes) {
    EXPECT_EQ(key_code_of(0x1C0D), 0x000D);  // Enter
    EXPECT_EQ(key_code_of(0x372A), 0x002A);  // the keypad "*"
    EXPECT_EQ(key_code_of(0x2D00), 0x2D00);  // Alt-X
    EXPECT_EQ(key_code_of(0x8200), 0x8200);  // Alt-minus
}

TEST_F(CommandLoop, PianoKeyNumbers) {
    const std::pair<uint16_t, int> cases[] = {
        {'a', 0}, {'A', 0}, {'g', 6}, {'G', 6}, {'z', 25}, {'Z', 25}, {'0', 26}, {'1', 27}, {'9', 35},
        {',', -1}, {'@', -1}, {'[', -1}, {'`', -1}, {'{', -1}, {0xE9, -1}, {0x3C00, -1}, {0x2200, -1},
    };
    for (const auto& [key, number] : cases) EXPECT_EQ(piano_key_number(key), number) << key;
}

TEST_F(CommandLoop, PreviousKey) {
    show(3, 0);
    EXPECT_EQ(previous_key, NO_KEY);
    press(KEY_ALT_G);
    EXPECT_EQ(previous_key, KEY_ALT_G);
    press('g');
    EXPECT_EQ(previous_key, 6);  // a piano key counts by its key number
    press(',');
    EXPECT_EQ(previous_key, ',');
    press(KEY_DOWN);
    EXPECT_EQ(previous_key, KEY_DOWN);
}

TEST_F(CommandLoop, RunsKeysUntilEscape) {
    show(10, 0);
    for (uint16_t key : {0x5000, 0x5000, 0x3920, 0x352F, 0x011B}) ASSERT_TRUE(keyboard_push(key));
    command_loop();
    EXPECT_EQ(current_index, 3);
    EXPECT_EQ(SampleTable[2].tagged, 1);
    EXPECT_EQ(base_octave, 2);
    EXPECT_EQ(highlighted_list_row(), 5);
    EXPECT_EQ(screen_char(69, 3), '2');
    EXPECT_FALSE(bios_key_waiting());
}

// Changing the module, in a folder of real module files.
class ChangeModule : public CommandLoop {
protected:
    void SetUp() override {
        CommandLoop::SetUp();
        ModuleSpec first = small_module_spec();
        write("first.s3m", write_s3m(first));
        ModuleSpec second = small_module_spec();
        second.samples.resize(2);
        second.samples[0].name = "second module";
        write("second.s3m", write_s3m(second));
        write("broken.s3m", Bytes(600, 0x55));
        // ".", "..", "broken.s3m", "first.s3m", "second.s3m"
        selector_index = 3;
        std::snprintf(module_file_name, sizeof module_file_name, "first.s3m");
        ASSERT_EQ(load_module(), LOAD_OK);
        first_file = module_file;
        first_count = sample_count;
        redraw_screen();
    }
    void TearDown() override {
        if (module_file != NO_FILE) dos_close(module_file);
    }
    static void write(const char* name, const Bytes& bytes) {
        TempFolder::make_file(name, std::string(bytes.begin(), bytes.end()));
    }

    TempFolder folder;
    FileHandle first_file = NO_FILE;
    uint16_t first_count = 0;
};

TEST_F(ChangeModule, CancelKeepsTheModuleAndRedrawsTheMainScreen) {
    current_index = 1;
    headless_type("\x1b");
    press(KEY_ALT_C);
    EXPECT_EQ(module_file, first_file);
    EXPECT_EQ(sample_count, first_count);
    EXPECT_EQ(video_rows(), 25);
    EXPECT_EQ(screen_text(1, 1, 13), "Wavepick 2.42");
    EXPECT_EQ(current_index, 1);
    EXPECT_EQ(screen_text(7, 21, 8), "one shot");
    EXPECT_GE(dos_seek(module_file, 0, SEEK_FROM_START), 0);  // still open
}

TEST_F(ChangeModule, ANewModuleReplacesTheOldOneWhoseFileIsClosed) {
    selector_index = 4;
    headless_type("\r");
    press(KEY_ALT_C);
    EXPECT_NE(module_file, first_file);
    EXPECT_EQ(sample_count, 2);
    EXPECT_EQ(current_index, 0);
    EXPECT_STREQ(module_file_name, "second.s3m");
    EXPECT_EQ(screen_text(1, 2, 13), "second module");
    EXPECT_LT(dos_seek(first_file, 0, SEEK_FROM_START), 0);  // the old file is closed
}

// A module of more samples than the list shows: the list keeps the first 99
// and the status line says how many the module holds. A module that fits
// says nothing.
TEST_F(ChangeModule, AModuleOfMoreThan99SamplesIsNotedOnTheStatusLine) {
    write("zz-many.it", write_it(it_of_many_samples(140)));
    // ".", "..", "broken.s3m", "first.s3m", "second.s3m", "zz-many.it"
    selector_index = 5;
    headless_type("\r");
    press(KEY_ALT_C);
    EXPECT_STREQ(module_file_name, "zz-many.it");
    EXPECT_EQ(sample_count, 99);
    EXPECT_EQ(sample_table_capacity, SAMPLE_TABLE_CAPACITY);
    EXPECT_EQ(screen_text(1, 2, 8), "sample 0");
    const std::string note = "This module holds 140 samples; the list shows the first 99.";
    EXPECT_EQ(screen_text(1, 25, int(note.size()) + 1), note + std::string(1, '\0'));
    EXPECT_EQ(screen_attribute(1, 25), 10);
    // The list ends at the 99th sample.
    press(KEY_END);
    EXPECT_EQ(current_index, 98);
    EXPECT_EQ(screen_text(7, 21, 10), "sample 98 ");

    selector_index = 4;
    headless_type("\r");
    press(KEY_ALT_C);
    EXPECT_STREQ(module_file_name, "second.s3m");
    EXPECT_EQ(status_shown, 0);
    EXPECT_EQ(screen_text(1, 25, 79), std::string(79, ' '));  // as the new screen was cleared
}

TEST_F(ChangeModule, AnUnknownFormatIsReportedAndTheOldModuleStays) {
    selector_index = 2;
    headless_type("\r");  // pick broken.s3m
    EXPECT_THROW(press(KEY_ALT_C), HeadlessInputExhausted);  // the message box waits
    EXPECT_EQ(screen_text(28, 22, 32), "\xBA File format is not supported \xBA");
    EXPECT_EQ(screen_attribute(30, 22), 4);

    keyboard_clear();
    selector_index = 2;
    headless_type("\r \x1b");  // broken.s3m again, a key for the box, then cancel
    press(KEY_ALT_C);
    EXPECT_EQ(module_file, first_file);
    EXPECT_EQ(sample_count, first_count);
    EXPECT_GE(dos_seek(module_file, 0, SEEK_FROM_START), 0);
    EXPECT_EQ(screen_text(7, 21, 12), "looping ramp");
}

// A module that stores a file name of blanks for a sample: Enter saves it
// under the default name, that of the loaded module also after a load that
// failed, and the entry keeps the name as stored.
TEST_F(ChangeModule, EnterSavesASampleNamedByBlanksUnderItsDefaultName) {
    ModuleSpec blanks = small_module_spec();
    blanks.samples[1].file_name = "            ";
    write("zz-blank.s3m", write_s3m(blanks));
    // ".", "..", "broken.s3m", "first.s3m", "second.s3m", "zz-blank.s3m"
    selector_index = 5;
    headless_type("\r");
    press(KEY_ALT_C);
    ASSERT_STREQ(module_file_name, "zz-blank.s3m");
    selector_index = 2;
    headless_type("\r \x1b");  // broken.s3m, a key for the message box, then cancel
    press(KEY_ALT_C);
    ASSERT_STREQ(module_file_name, "broken.s3m");
    ASSERT_STREQ(SampleTable[1].file_name, "            ");

    press(KEY_DOWN);
    ASSERT_EQ(current_index, 1);
    press(KEY_ENTER);
    EXPECT_EQ(screen_text(1, 25, 40), "`one shot' -> zz-bla01 [Raw] (32)..Done.") << screen_row_text(25);
    const std::filesystem::path saved = std::filesystem::path(output_dir) / "zz-bla01";
    ASSERT_TRUE(std::filesystem::exists(saved)) << output_dir;
    EXPECT_EQ(std::filesystem::file_size(saved), 32u);
    EXPECT_STREQ(SampleTable[1].file_name, "            ");
}

TEST_F(ChangeModule, AModuleTooLargeForTheTableIsReportedAsSuch) {
    // 4 GiB, a hole on the disk: more than 32-bit offsets reach.
    TempFolder::make_file("zz-huge.s3m", "");
    ASSERT_EQ(truncate("zz-huge.s3m", off_t(1) << 32), 0);
    // ".", "..", "broken.s3m", "first.s3m", "second.s3m", "zz-huge.s3m"
    selector_index = 5;
    headless_type("\r");
    EXPECT_THROW(press(KEY_ALT_C), HeadlessInputExhausted);  // the message box waits
    const std::string text = "File is too large (at most 4,294,967,295 bytes)";
    EXPECT_EQ(screen_text(message_box_left_column(int(text.size())), 22, int(text.size()) + 4),
              "\xBA " + text + " \xBA");
    EXPECT_EQ(module_file, first_file);
    EXPECT_EQ(sample_count, first_count);
}

TEST_F(ChangeModule, AFileThatCannotBeOpenedIsReported) {
    // A socket is listed like a file but cannot be opened for reading.
    int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "a-socket.s3m");
    ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // ".", "..", "a-socket.s3m", ...
    selector_index = 2;
    headless_type("\r");
    EXPECT_THROW(press(KEY_ALT_C), HeadlessInputExhausted);
    close(socket_fd);
    EXPECT_EQ(screen_text(33, 22, 22), "\xBA Error opening file \xBA");
    EXPECT_EQ(module_file, first_file);
}

TEST_F(ChangeModule, AfterAnErrorTheSelectorComesBackWithTheHighlightWhereItWas) {
    selector_index = 2;
    headless_type("\r ");  // broken.s3m, then a key for the box
    schedule_keys({0x5000, 0x5000, 0x1C0D});  // down twice to second.s3m, Enter
    press(KEY_ALT_C);
    EXPECT_STREQ(module_file_name, "second.s3m");
    EXPECT_EQ(sample_count, 2);
}

}  // namespace
