// Links planted where the ripper makes the folders of --folder-per-module:
// a module's folder, an archive's folder, a subfolder of -r. Whether they
// are there at the start or swapped in while the run saves, no byte lands
// outside the output folder, and a module whose folder is a link says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/module_writers.h"
#include "rip/rip_process.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes small_mod(uint8_t seed) {
    ModuleSpec layout;
    SampleSpec first;
    first.name = "one";
    first.data = Bytes(300, seed);
    SampleSpec second;
    second.name = "two";
    second.data = Bytes(200, uint8_t(seed + 1));
    layout.samples = {first, second};
    return write_mod(layout);
}

// Every file below the scratch folder, found without following a link,
// that lies neither in the input nor in the output folder.
std::vector<std::string> files_outside(const ScratchFolder& scratch) {
    std::vector<std::string> outside;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch.path(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->is_symlink()) continue;
        const std::string relative = fs::relative(it->path(), scratch.path()).string();
        if (relative.rfind("in/", 0) == 0 || relative.rfind("out/", 0) == 0) continue;
        outside.push_back(relative);
    }
    return outside;
}

struct PlantedLink {
    const char* title;
    const char* link;                // below the scratch folder
    std::vector<std::string> args;   // after -o out --folder-per-module
    const char* module;              // the module whose samples are refused
    bool taken_outside = false;      // the link's target holds the samples' names
};

void PrintTo(const PlantedLink& c, std::ostream* out) { *out << c.title; }

class RipPlantedLink : public ::testing::TestWithParam<PlantedLink> {};

TEST_P(RipPlantedLink, IsRefusedAndNothingLandsOutside) {
    const PlantedLink& c = GetParam();
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    scratch.write("in/song.mod", small_mod(10));
    scratch.write("in/sub/deep.mod", small_mod(20));
    scratch.write("stage/inner.mod", small_mod(30));
    ASSERT_EQ(std::system(("bsdtar -c --format zip -f '" + scratch.at("in/names.zip") + "' -C '" +
                           scratch.at("stage") + "' inner.mod")
                              .c_str()),
              0);
    fs::remove_all(scratch.at("stage"));
    fs::create_directories(scratch.at("elsewhere"));
    if (c.taken_outside) {
        scratch.write("elsewhere/song00", Bytes(3, 'x'));
        scratch.write("elsewhere/song01", Bytes(3, 'y'));
    }
    fs::create_directories(fs::path(scratch.at(c.link)).parent_path());
    fs::create_directory_symlink(scratch.at("elsewhere"), scratch.at(c.link));

    std::vector<std::string> args = {"-f", "raw", "-o", "out", "--folder-per-module"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = run_rip(args, scratch.path());

    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, std::string("wavepick-rip: ") + c.module + ": " + c.link +
                                    " is a symbolic link; not saved\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, ", 1 failure")) << r.err;
    // Outside the output folder there is only what the test put there,
    // as it was.
    std::vector<std::string> outside = files_outside(scratch);
    std::sort(outside.begin(), outside.end());
    const std::vector<std::string> planted = c.taken_outside
                                                 ? std::vector<std::string>{"elsewhere/song00", "elsewhere/song01"}
                                                 : std::vector<std::string>{};
    EXPECT_EQ(outside, planted);
    if (c.taken_outside) {
        EXPECT_EQ(scratch.read("elsewhere/song00"), Bytes(3, 'x'));
        EXPECT_FALSE(contains(r.err, "left as it is")) << r.err;
    }
    // The other modules are saved as usual.
    if (std::string(c.module) != "in/song.mod") {
        EXPECT_TRUE(scratch.exists("out/song_mod/song00"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, RipPlantedLink,
    ::testing::Values(PlantedLink{"module_folder", "out/song_mod", {"in/song.mod"}, "in/song.mod"},
                      PlantedLink{"archive_folder", "out/names_zip", {"in/song.mod", "in/names.zip"},
                                  "in/names.zip/inner.mod"},
                      PlantedLink{"subfolder", "out/sub", {"-r", "in"}, "in/sub/deep.mod"},
                      PlantedLink{"no_clobber", "out/song_mod", {"--no-clobber", "in/song.mod"}, "in/song.mod"},
                      PlantedLink{"no_clobber_names_taken_beyond", "out/song_mod", {"--no-clobber", "in/song.mod"},
                                  "in/song.mod", true}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.title); });

// Links swapped in for the folders while eight workers save into them: a
// thread of the test turns every module folder it finds into a link to a
// folder beside the output, as fast as it can, until the run ends.
TEST(RipSwappedLinks, NothingLandsOutsideWhileTheRunSaves) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    constexpr int MODULES = 60;
    std::vector<std::string> folders;
    for (int i = 0; i < MODULES; ++i) {
        const std::string name = "m" + std::to_string(i);
        scratch.write("in/" + name + ".mod", small_mod(uint8_t(i)));
        folders.push_back(scratch.at("out/" + name + "_mod"));
    }
    fs::create_directories(scratch.at("elsewhere"));
    fs::create_directories(scratch.at("out"));
    fs::create_directories(scratch.at("aside"));

    std::atomic<bool> done{false};
    std::atomic<int> swapped{0};
    std::thread attacker([&] {
        int serial = 0;
        while (!done.load()) {
            for (const std::string& folder : folders) {
                struct stat info {};
                if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
                const std::string aside = scratch.at("aside/" + std::to_string(serial++));
                if (::rename(folder.c_str(), aside.c_str()) != 0) continue;
                if (::symlink(scratch.at("elsewhere").c_str(), folder.c_str()) == 0) ++swapped;
            }
        }
    });
    ProcessResult r = run_rip({"-j", "8", "-f", "raw", "-o", "out", "--folder-per-module", "in"}, scratch.path());
    done = true;
    attacker.join();

    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_GT(swapped.load(), 0);
    EXPECT_TRUE(fs::is_empty(scratch.at("elsewhere")));
    // What the run saved is in the folders it made, now aside, or still in
    // out; nothing else holds a sample.
    for (const std::string& file : files_outside(scratch)) {
        EXPECT_EQ(file.rfind("aside/", 0), 0u) << file;
    }
    // Every module was read; a module whose folder was a link says so.
    EXPECT_TRUE(contains(r.err, "wavepick-rip: 60 modules, ")) << r.err;
    if (r.status == 1) {
        EXPECT_TRUE(contains(r.err, " is a symbolic link; not saved\n")) << r.err;
    }
}

}  // namespace
