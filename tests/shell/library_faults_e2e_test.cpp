// The full-screen program picking files that make libxmp crash, spin and
// eat memory (a preloaded library in its place, xmp_faults.h): each shows
// its message in the box, the selector comes back, and a module picked
// after them loads.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config_test_files.h"
#include "fixtures/tmux_session.h"
#include "fixtures/xmp_faults.h"
#include "fixtures/xmp_module_writers.h"
#include "shell/config_block.h"

namespace {

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(WavepickLibraryFaults, EachShowsItsMessageAndTheSelectorGoesOn) {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    config_test::TempFolder folder;
    ConfigBlock block;
    std::strcpy(block.marker, "Config:");
    block.device = 0;
    std::vector<uint8_t> program = config_test::read_bytes(WAVEPICK_PROGRAM);
    std::vector<uint8_t> tail = config_test::block_bytes(block);
    // The block's bytes go behind the last byte of the program, and the copy is written with mode
    // 0755 because the session below runs it.
    program.insert(program.end(), tail.begin(), tail.end());
    config_test::write_bytes(folder.file("wavepick"), program, 0755);
    const std::string mods = folder.file("mods");
    // The modules lie one level below the copied program, which is why the session changes into
    // this folder and starts ../wavepick.
    std::filesystem::create_directories(mods);
    // In the selector's order: the faults first, the module last.
    write_file(mods + "/a_crash.bin", library_fault_file(LibraryFault::crash));
    write_file(mods + "/b_greedy.bin", library_fault_file(LibraryFault::greedy));
    write_file(mods + "/c_hang.bin", library_fault_file(LibraryFault::hang));
    XmpModuleSpec layout;
    XmpSampleSpec sample;
    // This name is what the last wait looks for on the screen, so the two texts must stay the
    // same.
    sample.name = "after the faults";
    for (int i = 0; i < 64; ++i) sample.frames.push_back(int16_t(i - 32));
    layout.samples = {sample};
    write_file(mods + "/d_song.med", write_mmd1(layout));

    TmuxSession::Options options;
    options.environment = library_fault_environment();
    TmuxSession session("cd " + shell_quote(mods) + " && ../wavepick --no-audio", options);
    ASSERT_TRUE(session.started());
    // No key is sent before the selector is on the screen.
    ASSERT_TRUE(session.wait_for_text("file selector")) << session.capture();

    const struct {
        const char* message;
        // The longest wait for the message. The third message reports a read of over 10 s, so its
        // limit has to lie well above that.
        int seconds;
    } faults[] = {
        {"This file made the module library crash; it cannot be read", 10},
        {"The module library ran out of memory reading this file", 10},
        {"The module library took over 10 s to read this file; it cannot be read", 30},
    };
    // Entries follow the order of the files a_, b_ and c_. The highlight starts on the first file,
    // so i = 0 sends no Down and each later round moves one entry on.
    for (size_t i = 0; i < std::size(faults); ++i) {
        if (i > 0) session.send_keys({"Down"});
        session.send_keys({"Enter"});
        ASSERT_TRUE(session.wait_for_text(faults[i].message, std::chrono::seconds(faults[i].seconds)))
            << session.capture();
        // A key takes the box away: the selector is there again.
        session.send_keys({"Space"});
        ASSERT_TRUE(session.wait_until(
            [&](const std::string& screen) {
                // Both conditions are needed: the selector's title may still be visible around the
                // box, and the next Down must not go to a box that is still open.
                return screen.find(faults[i].message) == std::string::npos && screen.find("file selector") != std::string::npos;
            }))
            << session.capture();
    }
    // The highlight is still on c_hang.bin, so one Down reaches d_song.med.
    session.send_keys({"Down", "Enter"});
    ASSERT_TRUE(session.wait_for_text("Name: after the faults")) << session.capture();
    session.send_keys({"Escape"});
    std::optional<int> status = session.exit_status();
    // The status is empty when no exit was seen, so this is checked before it is dereferenced.
    ASSERT_TRUE(status.has_value()) << session.capture();
    EXPECT_EQ(*status, 0);
}

}  // namespace
