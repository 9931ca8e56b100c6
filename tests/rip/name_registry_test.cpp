// Which units of a run may have their names decided apart from the others:
// only those whose folder no other unit's folder can equal, hold or lie in.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rip/name_registry.h"

namespace {

struct OwnNamesCase {
    const char* title;
    std::vector<ModulePath> units;
    std::vector<bool> own;
};

RipOptions folder_per_module() {
    RipOptions options;
    options.output_folder = "out";
    options.folder_per_module = true;
    return options;
}

std::vector<bool> own_names(const RipOptions& options, const std::vector<ModulePath>& units) {
    return NameRegistry(options).units_with_names_of_their_own(units);
}

TEST(UnitsWithNamesOfTheirOwn, OnlyFoldersNoOtherUnitCanMeet) {
    const OwnNamesCase cases[] = {
        {"distinct modules", {{"in/A.MOD", false, ""}, {"in/B.S3M", false, ""}, {"in/sub/A.MOD", false, "sub"}},
         {true, true, true}},
        // Both would try A_MOD: the second gets A_MOD-2, in the run's order.
        {"named modules of one name", {{"x/A.MOD", true, ""}, {"y/A.MOD", true, ""}, {"y/B.MOD", true, ""}},
         {false, false, true}},
        {"a name and its folder's", {{"in/A.MOD", false, ""}, {"in/A_MOD", false, ""}}, {false, false}},
        // A name like the one a taken folder's second module gets.
        {"numbered-looking", {{"in/A_MOD-2", false, ""}, {"in/B-x", false, ""}, {"in/C-", false, ""}},
         {false, true, true}},
        // An archive's modules go below its folder, where a real folder's are.
        {"an archive and a folder of its name",
         {{"in/songs.zip", false, ""}, {"in/songs_zip/Z.MOD", false, "songs_zip"}, {"in/other.zip", false, ""}},
         {false, false, true}},
        {"deeper below", {{"in/a/b/C.MOD", false, "a/b"}, {"in/a", true, ""}}, {false, false}},
    };
    for (const OwnNamesCase& c : cases) {
        EXPECT_EQ(own_names(folder_per_module(), c.units), c.own) << c.title;
    }
}

TEST(UnitsWithNamesOfTheirOwn, NoneWhereTheRunsNamesMeet) {
    const std::vector<ModulePath> units = {{"in/A.MOD", false, ""}, {"in/B.MOD", false, ""}};
    const std::vector<bool> none(units.size(), false);
    RipOptions flat = folder_per_module();
    flat.folder_per_module = false;  // every sample in one folder
    EXPECT_EQ(own_names(flat, units), none);
    RipOptions dedupe = folder_per_module();
    dedupe.dedupe = true;  // the first copy of a sample is the run's
    EXPECT_EQ(own_names(dedupe, units), none);
    EXPECT_EQ(own_names(folder_per_module(), units), std::vector<bool>(units.size(), true));
}

// In an output folder that was there, a module's folder that holds a link,
// or a file with a second name, might lead a sample's name to a module of
// the run: its names wait for the modules before it. A folder that is not
// there, or holds only folders and files of one name, holds none.
TEST(UnitsWithNamesOfTheirOwn, InAnOutputFolderThatWasThereOnlyFoldersWithoutLinks) {
    char pattern[] = "/tmp/wavepick-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "EMPTY_MOD");
    std::filesystem::create_directories(root / "FILES_MOD/deeper");
    std::ofstream(root / "FILES_MOD/deeper/S00") << "earlier";
    std::filesystem::create_directories(root / "LINK_MOD/deeper");
    std::filesystem::create_symlink("/etc/hostname", root / "LINK_MOD/deeper/S00");
    std::filesystem::create_directories(root / "SECOND_MOD");
    std::ofstream(root / "SECOND_MOD/S00") << "earlier";
    std::filesystem::create_hard_link(root / "SECOND_MOD/S00", root / "second name");
    std::ofstream(root / "FILE_MOD") << "not a folder";
    RipOptions options = folder_per_module();
    options.output_folder = root.string();
    const std::vector<ModulePath> units = {{"in/EMPTY.MOD", false, ""}, {"in/FILES.MOD", false, ""},
                                           {"in/LINK.MOD", false, ""},  {"in/SECOND.MOD", false, ""},
                                           {"in/FILE.MOD", false, ""},  {"in/ABSENT.MOD", false, ""}};
    NameRegistry registry(options);
    std::vector<bool> holds_none;
    for (const ModulePath& unit : units) holds_none.push_back(registry.folder_holds_no_module_of_the_run(unit));
    EXPECT_EQ(holds_none, (std::vector<bool>{true, true, false, false, false, true}));
    std::filesystem::remove_all(root);
}

}  // namespace
