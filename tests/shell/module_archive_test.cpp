// Archives of modules in the file selector: listed among the folders,
// entered like one, a member picked inside loaded from memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../ui/main_screen_setup.h"
#include "../ui/temp_folder.h"
#include "export/save_settings.h"
#include "fixtures/module_writers.h"
#include "modules/module_loader.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "shell/command_loop.h"
#include "platform/dos/keyboard.h"
#include "ui/file_selector.h"
#include "ui/message_box.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t DOWN = 0x5000;
constexpr uint16_t UP = 0x4800;
constexpr uint16_t HOME = 0x4700;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ModuleSpec named_module(const std::string& first, const std::string& second) {
    ModuleSpec layout;
    SampleSpec a;
    a.name = first;
    for (int i = 0; i < 40; ++i) a.data.push_back(uint8_t(i * 3));
    SampleSpec b;
    b.name = second;
    b.data = Bytes(24, 0x70);
    layout.samples = {a, b};
    return layout;
}

// A folder holding "pack.zip", a folder "songs" and "loose.s3m"; the zip
// holds two modules, a text and, in a folder of its own, a third module.
class ModuleArchive : public ::testing::Test {
protected:
    void SetUp() override {
        start_main_screen_machine();
        previous_key = NO_KEY;
        quit_requested = 0;
        alpha = write_s3m(named_module("alpha first", "alpha second"));
        beta = write_s3m(named_module("beta one", "beta two"));
        gamma = write_s3m(named_module("gamma one", "gamma two"));
        pack("pack.zip", "--format zip", {{"alpha.s3m", alpha}, {"beta.s3m", beta}, {"notes.txt", {'h', 'i', '\n'}},
                                          {"extra/gamma.s3m", gamma},
                                          {"\xC3\x9C" "ber.s3m", gamma}});  // "Über.s3m"
        TempFolder::make_dir("songs");
        write_bytes("loose.s3m", write_s3m(small_module_spec()));
        std::strcpy(selector_mask, "*.S3M");  // upper case: matched as the directory search matches
    }
    void TearDown() override {
        if (module_file != NO_FILE) dos_close(module_file);
        module_file = NO_FILE;
    }

    // An archive made by bsdtar of the files, in the current folder; the
    // files themselves are packed from a folder elsewhere.
    void pack(const std::string& archive, const std::string& options,
              const std::vector<std::pair<std::string, Bytes>>& files) {
        const fs::path staging = fs::path(folder.path()).parent_path() / (fs::path(folder.path()).filename().string() + "-files");
        std::string names;
        for (const auto& [path, bytes] : files) {
            write_bytes(staging / path, bytes);
            names += " '" + path + "'";
        }
        const std::string command = "bsdtar -c " + options + " -f '" + folder.path() + "/" + archive + "' -C '" +
                                    staging.string() + "'" + names;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        fs::remove_all(staging);
    }

    static std::string cell(int index) { return screen_text((index / 49) * 13 + 1, index % 49 + 2, 13); }
    static uint8_t cell_attribute(int index) { return screen_attribute((index / 49) * 13 + 1, index % 49 + 2); }
    static std::string padded(const std::string& name) { return name + std::string(13 - name.size(), ' '); }

    // The listing now on the screen, cell by cell up to the first empty one,
    // each name with "/" behind it when it is drawn as a folder.
    static std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (int i = 0; i < SELECTOR_MAX_ENTRIES && cell(i) != std::string(13, ' '); ++i) {
            std::string name = cell(i);
            name.erase(name.find_last_not_of(' ') + 1);
            const uint8_t kind = uint8_t(cell_attribute(i) & 0x0F);
            names.push_back(kind == ENTRY_DIRECTORY ? name + "/" : name);
        }
        return names;
    }

    // The selector run over the keys and an Escape.
    static std::vector<std::string> listing_after(const char* keys) {
        headless_type(keys);
        headless_type("\x1b");
        EXPECT_EQ(file_selector(), 0);
        return listing();
    }

    // One key as the command loop handles it: the action, then the redraw.
    static void press(uint16_t key_code) {
        handle_key(key_code);
        update_list();
        draw_side_panel();
    }

    // After a test stopped the selector at its message box: a fresh
    // selector, on the same mask.
    static void restart_selector() {
        keyboard_clear();
        reset_file_selector();
        std::strcpy(selector_mask, "*.S3M");
    }

    TempFolder folder;
    Bytes alpha, beta, gamma;
};

using Names = std::vector<std::string>;

TEST_F(ModuleArchive, IsListedAmongTheFoldersAndEnteredLikeOne) {
    const Names outside = {"./", "../", "pack.zip/", "songs/", "loose.s3m"};
    EXPECT_EQ(listing_after(""), outside);
    EXPECT_EQ(selector_index, 4);  // the first file, behind the folders

    selector_index = 2;
    EXPECT_EQ(listing_after("\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "\x9A" "ber.s3m"}));
    EXPECT_EQ(selector_index, 2);
    EXPECT_EQ(cell_attribute(2), ENTRY_FILE + 0x70);
    EXPECT_EQ(fs::current_path(), fs::path(folder.path()));  // nothing on the disk was entered

    // The archive stays entered from one run to the next, as a folder does;
    // a new mask applies inside it.
    EXPECT_EQ(listing_after("m*.*\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "notes.txt", "\x9A" "ber.s3m"}));
    std::strcpy(selector_mask, "*.S3M");
    selector_index = 1;
    EXPECT_EQ(listing_after("\r"), (Names{"../", "gamma.s3m"}));
    headless_key(HOME);  // ".."
    EXPECT_EQ(listing_after("\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "\x9A" "ber.s3m"}));
    headless_key(HOME);
    EXPECT_EQ(listing_after("\r"), outside);
    // Every file matches "*.*": the archive is still listed once, as a folder.
    EXPECT_EQ(listing_after("m*.*\r"), outside);
    std::strcpy(selector_mask, "*.S3M");

    // Typing a directory leaves the archive as well.
    selector_index = 2;
    EXPECT_EQ(listing_after("\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "\x9A" "ber.s3m"}));
    EXPECT_EQ(listing_after("csongs\r"), (Names{"./", "../"}));
    EXPECT_EQ(fs::current_path(), fs::path(folder.path()) / "songs");
}

TEST_F(ModuleArchive, AMemberPickedIsLoadedFromMemoryUnderItsOwnName) {
    const std::set<fs::path> files_before = {fs::directory_iterator("."), fs::directory_iterator()};
    selector_index = 2;
    headless_type("\r");  // into pack.zip, the highlight on alpha.s3m
    headless_key(DOWN);
    headless_type("\r");  // beta.s3m
    press(KEY_ALT_C);

    EXPECT_STREQ(module_file_name, "beta.s3m");
    EXPECT_EQ(sample_count, 2);
    EXPECT_EQ(screen_text(1, 2, 8), "beta one");
    EXPECT_EQ(screen_text(1, 3, 8), "beta two");
    EXPECT_STREQ(SampleTable[0].file_name, "beta00");
    EXPECT_EQ(dos_file_length(module_file), int64_t(beta.size()));
    const std::set<fs::path> files_after = {fs::directory_iterator("."), fs::directory_iterator()};
    EXPECT_EQ(files_after, files_before);  // nothing was unpacked

    // The same module as a plain file of that name gives the same table.
    std::vector<SampleEntry> from_archive(SampleTable, SampleTable + sample_count);
    ASSERT_EQ(load_module_bytes(beta, "beta.s3m"), LOAD_OK);
    ASSERT_EQ(sample_count, from_archive.size());
    for (size_t i = 0; i < from_archive.size(); ++i) {
        EXPECT_STREQ(SampleTable[i].name, from_archive[i].name) << i;
        EXPECT_STREQ(SampleTable[i].file_name, from_archive[i].file_name) << i;
        EXPECT_EQ(SampleTable[i].file_offset, from_archive[i].file_offset) << i;
        EXPECT_EQ(SampleTable[i].length, from_archive[i].length) << i;
    }

    // Saving takes the default name from the member's name.
    const fs::path out = fs::path(folder.path()) / "out";
    fs::create_directories(out);
    std::strcpy(output_dir, (out.string() + "/").c_str());
    handle_key(KEY_ENTER);
    EXPECT_EQ(read_bytes(out / "beta00"), named_module("beta one", "beta two").samples[0].data);
}

// What the selector says of an archive it cannot read, and that it goes on.
TEST_F(ModuleArchive, ADamagedArchiveIsReportedAndNotEntered) {
    write_bytes("cut.tar.gz", Bytes{0x1f, 0x8b, 0x08, 0x00, 0x13, 0x37});  // a gzip header and no more
    // ".", "..", "cut.tar.gz", "pack.zip", "songs", "loose.s3m"
    selector_index = 2;
    headless_type("\r");
    EXPECT_THROW(file_selector(), HeadlessInputExhausted);  // the message box waits
    const std::string text = "This archive is damaged or cannot be read";
    EXPECT_EQ(screen_text(message_box_left_column(int(text.size())), 22, int(text.size()) + 4),
              "\xBA " + text + " \xBA");
    EXPECT_EQ(screen_attribute(message_box_left_column(int(text.size())) + 2, 22), 4);

    restart_selector();
    selector_index = 2;
    // The box takes a key; the listing is the folder's again.
    EXPECT_EQ(listing_after("\r "), (Names{"./", "../", "cut.tar.gz/", "pack.zip/", "songs/", "loose.s3m"}));
    EXPECT_EQ(selector_index, 2);
    EXPECT_EQ(fs::current_path(), fs::path(folder.path()));
    selector_index = 3;
    EXPECT_EQ(listing_after("\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "\x9A" "ber.s3m"}));
}

// A member whose bytes were changed is reported on entering; the others
// are listed and load.
TEST_F(ModuleArchive, ADamagedMemberIsReportedAndTheOthersStayUsable) {
    fs::remove("pack.zip");
    pack("pack.zip", "--format zip --options zip:compression=store", {{"alpha.s3m", alpha}, {"beta.s3m", beta}});
    Bytes archive = read_bytes("pack.zip");
    const size_t at = find_bytes(archive, "beta one");
    ASSERT_NE(at, SIZE_MAX);
    archive[at] ^= 0x40;
    write_bytes("pack.zip", archive);

    selector_index = 2;
    headless_type("\r");
    EXPECT_THROW(file_selector(), HeadlessInputExhausted);
    const std::string text = "Some members of this archive cannot be read";
    EXPECT_EQ(screen_text(message_box_left_column(int(text.size())), 22, int(text.size()) + 4),
              "\xBA " + text + " \xBA");

    restart_selector();
    selector_index = 2;
    EXPECT_EQ(listing_after("\r "), (Names{"../", "alpha.s3m"}));
    headless_type("\r");
    ASSERT_TRUE(choose_module());
    EXPECT_STREQ(module_file_name, "alpha.s3m");
    EXPECT_STREQ(SampleTable[0].name, "alpha first");
}

// An archive that changes after it was listed: the member picked is no
// longer there to read, which is said; the selector stays in the archive.
TEST_F(ModuleArchive, AMemberGoneSinceTheListingIsReported) {
    selector_index = 2;
    EXPECT_EQ(listing_after("\r"), (Names{"../", "extra/", "alpha.s3m", "beta.s3m", "\x9A" "ber.s3m"}));
    fs::remove("pack.zip");
    pack("pack.zip", "--format zip", {{"alpha.s3m", alpha}});

    selector_index = 3;
    headless_type("\r");  // beta.s3m
    EXPECT_THROW(choose_module(), HeadlessInputExhausted);
    const std::string text = "This member of the archive cannot be read";
    EXPECT_EQ(screen_text(message_box_left_column(int(text.size())), 22, int(text.size()) + 4),
              "\xBA " + text + " \xBA");
    EXPECT_EQ(module_file, NO_FILE);

    // In one run: the box, its key, and the selector still in the archive.
    keyboard_clear();
    selector_index = 3;
    headless_type("\r ");
    headless_key(UP);
    headless_type("\r");
    ASSERT_TRUE(choose_module());
    EXPECT_STREQ(module_file_name, "alpha.s3m");
    EXPECT_EQ(sample_count, 2);
}

// A small archive whose member inflates to more than the address space
// the program may use: a module followed by 288 MiB of zeros, entered and
// picked in the selector. It is listed and loaded (its bytes are held in a
// file in memory, not in the program's own heap), and nothing aborts.
TEST_F(ModuleArchive, AMemberLargerThanTheAddressSpaceIsEnteredAndLoaded) {
    const fs::path staging = fs::path(folder.path()).parent_path() / (fs::path(folder.path()).filename().string() + "-big");
    write_bytes(staging / "big.s3m", beta);
    const std::string command = "head -c 301989888 /dev/zero >> '" + (staging / "big.s3m").string() +
                                "' && bsdtar -c --format zip -f big.zip -C '" + staging.string() + "' big.s3m";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove_all(staging);
    ASSERT_LT(fs::file_size("big.zip"), 1u << 20);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer reserves terabytes of address space
        const rlimit limit{300u << 20, 300u << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
#endif
        // ".", "..", "big.zip", "pack.zip", "songs", "loose.s3m"
        selector_index = 2;
        headless_type("\r");  // into big.zip, the highlight on big.s3m
        headless_type("\r");
        press(KEY_ALT_C);
        const bool loaded = std::strcmp(module_file_name, "big.s3m") == 0 && sample_count == 2 &&
                            std::strcmp(SampleTable[0].name, "beta one") == 0 &&
                            dos_file_length(module_file) == int64_t(beta.size()) + 301989888;
        ::_exit(loaded ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
