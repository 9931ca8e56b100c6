// What the ripper makes of input that is hostile or merely unlucky: texts
// that would steer the terminal, files of zeros, archives that inflate to
// far more than memory holds, and another run saving into the same folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/module_writers.h"
#include "fixtures/xmp_module_writers.h"
#include "rip/rip_process.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// U+202E, the right-to-left override, as UTF-8.
const std::string OVERRIDE = "\xe2\x80\xae";

Bytes mod_with(size_t samples, uint8_t seed) {
    ModuleSpec layout;
    for (size_t i = 0; i < samples; ++i) {
        SampleSpec sample;
        sample.name = "s" + std::to_string(i);
        sample.data = Bytes(100 + 2 * i, uint8_t(seed + i));  // a MOD's lengths are even
        layout.samples.push_back(sample);
    }
    return write_mod(layout);
}

void run_shell_in(const ScratchFolder& scratch, const std::string& command) {
    const std::string line = "cd '" + scratch.path() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// A bidirectional override in a file name reaches no line the ripper
// prints: error lines, the progress line, the listing's header; and the
// folder made for the module has none of the name's unsafe bytes.
TEST(RipOutsideText, BidirectionalControlsNeverReachTheTerminalNorTheDisk) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string module = "in/a" + OVERRIDE + "\x9b\xff" "b.mod";
    const std::string junk = "in/j" + OVERRIDE + "unk";
    scratch.write(module, mod_with(1, 5));
    scratch.write(junk, Bytes(100, 'j'));

    ProcessResult listed = run_rip({"--list", module, junk}, scratch.path());
    ProcessResult ripped = run_rip({"-o", "out", "--folder-per-module", module, junk}, scratch.path(), true);
    for (const std::string& text : {listed.out, listed.err, ripped.err}) {
        EXPECT_FALSE(contains(text, OVERRIDE)) << text;
        EXPECT_FALSE(contains(text, "\x9b")) << text;
    }
    EXPECT_TRUE(contains(listed.out, "in/a???b.mod: MOD, ")) << listed.out;
    EXPECT_TRUE(contains(listed.err, "wavepick-rip: in/j?unk: not a module of a known format")) << listed.err;
    // The progress line names the module it is at.
    EXPECT_TRUE(contains(ripped.err, "in/a???b.mod")) << ripped.err;
    EXPECT_TRUE(contains(ripped.err, "in/j?unk")) << ripped.err;
    // Each unsafe byte of the name is a '_' of the folder's.
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(scratch.at("out"))) folders.push_back(entry.path().filename());
    EXPECT_EQ(folders, std::vector<std::string>{"a_____b_mod"});
}

// A named file that is no module says so, whatever its bytes: zeros read
// as an empty archive, and a gzip file of zeros as an archive of zeros.
TEST(RipOutsideText, ZerosAreNoModuleAndSaySo) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    scratch.write("zeros.bin", Bytes(1 << 20, 0));
    scratch.write("small.bin", Bytes(3000, 0));
    run_shell_in(scratch, "gzip -c zeros.bin > zeros.gz && gzip -c small.bin > small.gz");
    run_shell_in(scratch, "mkdir stage && head -c 1048576 /dev/zero > stage/z.mod && "
                          "bsdtar -c --format zip -f zeros.zip -C stage z.mod");
    for (const char* name : {"zeros.bin", "small.bin", "zeros.gz", "small.gz"}) {
        SCOPED_TRACE(name);
        for (const std::vector<std::string>& action : {std::vector<std::string>{"-o", "out"},
                                                       std::vector<std::string>{"--json"}}) {
            std::vector<std::string> args = action;
            args.push_back(name);
            ProcessResult r = run_rip(args, scratch.path());
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(contains(r.err, std::string("wavepick-rip: ") + name)) << r.err;
            EXPECT_TRUE(contains(r.err, ": not a module of a known format")) << r.err;
            EXPECT_TRUE(contains(r.err, "0 modules, 0 samples, 0 bytes, 1 failure")) << r.err;
        }
    }
    // A member of zeros in a zip is one of its files that is no module,
    // as in a folder: counted, not a failure.
    ProcessResult r = run_rip({"-o", "out", "zeros.zip"}, scratch.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wavepick-rip: 0 modules, 0 samples, 0 bytes, 0 failures, 1 other files skipped\n");
}

// An archive that is small on the disk and huge inflated: a member that is
// a MOD followed by 288 MiB of zeros, a gzip file of 1 GiB of zeros, and a
// zip member of 512 MiB of zeros, under an address space of 300 MB. None
// ends the run; the module after them is ripped.
TEST(RipOutsideText, ArchivesThatInflateBeyondMemoryEndNoRun) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    scratch.write("stage/BIG.MOD", mod_with(2, 40));
    scratch.write("good.mod", mod_with(3, 60));
    run_shell_in(scratch, "head -c 301989888 /dev/zero >> stage/BIG.MOD && "
                          "head -c 536870912 /dev/zero > stage/ZERO.MOD && "
                          "bsdtar -c --format zip -f big.zip -C stage BIG.MOD && "
                          "bsdtar -c --format zip -f zero.zip -C stage ZERO.MOD && rm -r stage && "
                          "head -c 1073741824 /dev/zero | gzip -1 > zeros.gz");
    ASSERT_LT(fs::file_size(scratch.at("big.zip")), 1u << 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of address space: no limit there.
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 300000; ";
#endif
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(scratch.at("out"));
        ProcessResult r = run_program(
            "sh", {"-c", limit + "exec '" WAVEPICK_RIP_BINARY "' -j " + jobs + " -f raw -o out big.zip zeros.gz zero.zip good.mod"},
            scratch.path());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(contains(r.err, "terminate")) << r.err;
        EXPECT_FALSE(contains(r.err, "ended")) << r.err;
        EXPECT_TRUE(contains(r.err, "wavepick-rip: zeros.gz: not a module of a known format")) << r.err;
        EXPECT_TRUE(contains(r.err, "wavepick-rip: 2 modules, 5 samples, ")) << r.err;
        // The zip member of zeros is one of its files that are no module.
        EXPECT_TRUE(contains(r.err, ", 1 failure, 1 other files skipped\n")) << r.err;
        EXPECT_EQ(scratch.read("out/good02").size(), 104u);
        EXPECT_EQ(scratch.read("out/BIG01").size(), 102u);
    }
}

// Two runs with --no-clobber into one folder at once: a name the other run
// took first is kept and counted as kept, never a failure; every file is
// whole.
TEST(RipOutsideText, TwoNoClobberRunsAtOnceKeepEachOthersFiles) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    constexpr int MODULES = 150;
    for (int i = 0; i < MODULES; ++i) scratch.write("in/m" + std::to_string(i) + ".mod", mod_with(2, uint8_t(i)));
    fs::create_directories(scratch.at("a"));
    fs::create_directories(scratch.at("b"));
    ProcessResult first, second;
    const std::vector<std::string> args = {"--no-clobber", "-f", "raw", "-o", "../out", "../in"};
    std::thread other([&] { second = run_rip(args, scratch.at("b")); });
    first = run_rip(args, scratch.at("a"));
    other.join();
    for (const ProcessResult* r : {&first, &second}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_FALSE(contains(r->err, "Couldn't")) << r->err;
        EXPECT_TRUE(contains(r->err, ", 0 failures")) << r->err;
    }
    EXPECT_EQ(scratch.files_below("out").size(), size_t(2 * MODULES));
    for (int i = 0; i < MODULES; ++i) {
        const std::string base = "out/m" + std::to_string(i);
        EXPECT_EQ(scratch.read(base + "00").size(), 100u) << base;
        EXPECT_EQ(scratch.read(base + "01").size(), 102u) << base;
    }
}

// A file of a folder that looks like a module (libxmp's format test takes
// it for one) but does not read, a module cut short, is reported in words
// as it is when named alone; a file that is no module stays a count.
TEST(RipOutsideText, AModuleThatDoesNotReadIsReportedInAFolderToo) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    XmpModuleSpec layout;
    XmpSampleSpec sample;
    sample.name = "cut";
    sample.frames = std::vector<int16_t>(4000, 20);
    layout.samples = {sample};
    Bytes cut = write_mmd1(layout);
    cut.resize(cut.size() / 3);
    scratch.write("in/CUT.MED", cut);
    scratch.write("in/GOOD.MOD", mod_with(1, 3));
    scratch.write("in/NOTES.TXT", Bytes(300, 'n'));
    for (const std::vector<std::string>& paths : {std::vector<std::string>{"in"},
                                                  std::vector<std::string>{"in/CUT.MED"}}) {
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), paths.begin(), paths.end());
        ProcessResult r = run_rip(args, scratch.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "wavepick-rip: in/CUT.MED: libxmp takes it for ")) << r.err;
        EXPECT_TRUE(contains(r.err, " but cannot read it: ")) << r.err;
        EXPECT_FALSE(contains(r.err, "NOTES")) << r.err;
    }
}

}  // namespace

namespace {

// An output folder inside the folder a run walks: the samples the run
// saves there are never taken for paths of the run, whether the folder is
// walked before or after they are saved, by one process or by workers.
TEST(RipOwnOutput, SamplesSavedInTheWalkedFolderAreNoInput) {
    for (const char* jobs : {"-j1", "-j4"}) {
        for (bool folder_per_module : {false, true}) {
            SCOPED_TRACE(std::string(jobs) + (folder_per_module ? " folder per module" : " one folder"));
            ScratchFolder scratch;
            ASSERT_FALSE(scratch.path().empty());
            // "out" sorts after "a" and "b": walked after both are saved.
            scratch.write("in/a/A.MOD", mod_with(2, 1));
            scratch.write("in/b/B.MOD", mod_with(2, 2));
            std::vector<std::string> args = {jobs, "-r", "-f", "raw", "-o", "in/out", "in"};
            if (folder_per_module) args.insert(args.begin(), "--folder-per-module");
            ProcessResult r = run_rip(args, scratch.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(contains(r.err, "wavepick-rip: 2 modules, 4 samples, ")) << r.err;
            EXPECT_FALSE(contains(r.err, "other files skipped")) << r.err;
            size_t files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(scratch.at("in/out"))) {
                if (entry.is_regular_file()) ++files;
            }
            EXPECT_EQ(files, 4u);
        }
    }
}

}  // namespace
