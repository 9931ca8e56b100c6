// The ripper as its users meet it: the real binary, its files, its output
// and its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "rip/json_reader.h"
#include "rip/rip_process.h"

namespace {

using Files = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

Bytes ramp(size_t length, uint8_t step = 3) {
    Bytes bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(i * step));
    return bytes;
}

Bytes flipped(Bytes bytes) {
    for (uint8_t& b : bytes) b ^= 0x80;
    return bytes;
}

Bytes tail(const Bytes& bytes, size_t from) { return Bytes(bytes.begin() + long(from), bytes.end()); }

uint32_t le32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A MOD (signed data, default names) of three samples, the last empty.
ModuleSpec song_spec() {
    ModuleSpec layout;
    SampleSpec looped;
    looped.name = "looped ramp";
    looped.data = ramp(64);
    looped.loop_start = 16;
    looped.loop_end = 64;
    looped.looping = true;
    SampleSpec shot;
    shot.name = "shot";
    shot.data = Bytes(32, 0x40);
    SampleSpec empty;
    empty.name = "empty";
    layout.samples = {looped, shot, empty};
    return layout;
}

// An S3M (unsigned data) whose samples carry file names of their own.
ModuleSpec tune_spec() {
    ModuleSpec layout;
    SampleSpec a;
    a.name = "first";
    a.file_name = "RAMP.SMP";
    a.data = ramp(40, 5);
    SampleSpec b;
    b.name = "second";
    b.file_name = "shot.smp";
    b.data = Bytes(24, 0x90);
    layout.samples = {a, b};
    return layout;
}

class RipCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        scratch.write("in/SONG.MOD", write_mod(song_spec()));
        scratch.write("in/TUNE.S3M", write_s3m(tune_spec()));
    }
    ProcessResult rip(const std::vector<std::string>& args, bool terminal = false) {
        return run_rip(args, scratch.path(), terminal);
    }
    ScratchFolder scratch;
};

struct StatusCase {
    const char* title;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error ("" for none)
    const char* out;  // a part of standard output
};

class ExitStatus : public RipCli, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, AsDocumented) {
    const StatusCase& c = GetParam();
    scratch.write("in/junk.bin", Bytes(2000, 'x'));
    scratch.write("a-file", Bytes(4, 0));
    ProcessResult r = rip(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        StatusCase{"nothing_given", {}, 2, "wavepick-rip: no module or folder given\nTry 'wavepick-rip --help'", ""},
        StatusCase{"unknown_option", {"--frob", "in"}, 2, "unknown option --frob", ""},
        StatusCase{"bad_format", {"-f", "mp3", "in"}, 2, "unknown format 'mp3'", ""},
        StatusCase{"bad_only", {"--only", "3-1", "in"}, 2, "runs backwards", ""},
        StatusCase{"help", {"--help"}, 0, "", "Usage: wavepick-rip [OPTIONS] PATH..."},
        StatusCase{"version", {"--version"}, 0, "", "Wavepick 2.42"},
        StatusCase{"short_help", {"-h"}, 0, "", "Usage: wavepick-rip [OPTIONS] PATH..."},
        StatusCase{"short_version", {"-V"}, 0, "", "Wavepick 2.42"},
        StatusCase{"good_module", {"-o", "out", "in/SONG.MOD"}, 0, "1 module, 2 samples", ""},
        StatusCase{"folder_with_junk", {"-o", "out", "in"}, 0, "2 modules, 4 samples", ""},
        StatusCase{"missing", {"-o", "out", "in/NONE.MOD"}, 1, "wavepick-rip: in/NONE.MOD: no such file or folder",
                   ""},
        StatusCase{"named_junk", {"-o", "out", "in/junk.bin"}, 1,
                   "wavepick-rip: in/junk.bin: not a module of a known format", ""},
        StatusCase{"output_is_a_file", {"-o", "a-file", "in/SONG.MOD"}, 1, "a-file: cannot make the output folder",
                   ""},
        StatusCase{"output_folder_too_long", {"-o", std::string(130, 'd'), "in/SONG.MOD"}, 1,
                   "is too long (at most 126 bytes)", ""},
        // The folder takes its closing separator in the same 127 bytes.
        StatusCase{"output_folder_one_too_long", {"-o", std::string(127, 'd'), "in/SONG.MOD"}, 1,
                   "the output folder name " + std::string(127, 'd') + " is too long (at most 126 bytes)", ""},
        StatusCase{"output_folder_longest", {"-o", std::string(126, 'd') + "/", "in/SONG.MOD"}, 0,
                   "1 module, 2 samples", ""},
        StatusCase{"module_path_too_long", {"--list", "in/" + repeated("./", 130) + "SONG.MOD"}, 1,
                   "the path is too long (at most 255 bytes)", ""},
        StatusCase{"list_good", {"--list", "in/SONG.MOD"}, 0, "", "in/SONG.MOD: MOD, 31 samples"},
        StatusCase{"list_with_missing", {"--list", "in/NONE.MOD", "in/TUNE.S3M"}, 1, "in/NONE.MOD",
                   "in/TUNE.S3M: S3M, 2 samples"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.title); });

// What one run leaves in the output folder.
struct OptionCase {
    const char* title;
    std::vector<std::string> args;        // before the modules; "-o out" comes first
    std::vector<std::string> modules;     // below in/
    std::vector<std::pair<std::string, Bytes>> existing;  // in out/ before the run
    Files files;                          // every file in out/ afterwards
    // The checks of the files' bytes, given the scratch folder.
    std::function<void(const ScratchFolder&)> check;
};

class Options : public RipCli, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, LeaveTheExpectedFiles) {
    const OptionCase& c = GetParam();
    for (const auto& [name, bytes] : c.existing) scratch.write("out/" + name, bytes);
    std::vector<std::string> args = {"-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const std::string& m : c.modules) args.push_back("in/" + m);
    ProcessResult r = rip(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch.files_below("out"), c.files) << r.err;
    if (c.check && scratch.files_below("out") == c.files) c.check(scratch);
}

const Bytes song0 = ramp(64);
const Bytes song1 = Bytes(32, 0x40);

INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(
        OptionCase{"wav_by_default", {}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) {
                       Bytes wav = s.read("out/SONG00");
                       ASSERT_EQ(wav.size(), 44u + 64);
                       EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
                       EXPECT_EQ(tail(wav, 44), flipped(song0));  // WAV holds unsigned data
                   }},
        OptionCase{"raw_unsigned", {"-f", "raw"}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) {
                       EXPECT_EQ(s.read("out/SONG00"), flipped(song0));
                       EXPECT_EQ(s.read("out/SONG01"), flipped(song1));
                   }},
        OptionCase{"raw_signed", {"-f", "raw", "--signed"}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) { EXPECT_EQ(s.read("out/SONG00"), song0); }},
        OptionCase{"far_keeps_signed", {"-f", "far"}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) {
                       Bytes far = s.read("out/SONG00");
                       ASSERT_EQ(far.size(), 55u + 64);
                       EXPECT_EQ(std::string(far.begin(), far.begin() + 3), "FSM");
                       EXPECT_EQ(tail(far, 55), song0);
                   }},
        OptionCase{"far_unsigned", {"-f", "far", "--unsigned"}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) { EXPECT_EQ(tail(s.read("out/SONG00"), 55), flipped(song0)); }},
        OptionCase{"st3_with_extension", {"-f", "st3", "--ext"}, {"SONG.MOD"}, {}, {"SONG00.S3I", "SONG01.S3I"},
                   [](const ScratchFolder& s) {
                       Bytes st3 = s.read("out/SONG00.S3I");
                       ASSERT_EQ(st3.size(), 80u + 64);
                       EXPECT_EQ(std::string(st3.begin() + 76, st3.begin() + 80), "SCRS");
                       // The header names the file as it is called.
                       EXPECT_EQ(std::string(st3.begin() + 1, st3.begin() + 11), "SONG00.S3I");
                   }},
        OptionCase{"stored_names_with_extension", {"--ext"}, {"TUNE.S3M"}, {}, {"RAMP.WAV", "shot.wav"},
                   [](const ScratchFolder& s) { EXPECT_EQ(tail(s.read("out/RAMP.WAV"), 44), ramp(40, 5)); }},
        OptionCase{"xtracker_voc_sizes", {"-f", "voc"}, {"SONG.MOD"}, {}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) {
                       EXPECT_EQ(s.read("out/SONG00").size(), 32u + 64 + 1);
                       EXPECT_EQ(s.read("out/SONG01").size(), 32u + 32 + 1);
                   }},
        OptionCase{"only_one", {"--only", "1"}, {"SONG.MOD"}, {}, {"SONG01"}, nullptr},
        OptionCase{"only_beyond_the_samples", {"--only", "5-9"}, {"SONG.MOD"}, {}, {}, nullptr},
        OptionCase{"only_empty_slot", {"--only", "2"}, {"SONG.MOD"}, {}, {}, nullptr},
        // Nothing to save makes no folder either.
        OptionCase{"folder_per_module_nothing_saved", {"--folder-per-module", "--only", "1"},
                   {"SONG.MOD", "TUNE.S3M"}, {}, {"SONG_MOD/SONG01", "TUNE_S3M/shot.smp"},
                   nullptr},
        OptionCase{"folder_per_module_empty_module", {"--folder-per-module", "--only", "2-9"}, {"SONG.MOD"}, {}, {},
                   [](const ScratchFolder& s) { EXPECT_FALSE(s.exists("out/SONG_MOD")); }},
        OptionCase{"flat_output", {}, {"SONG.MOD", "TUNE.S3M"}, {}, {"RAMP.SMP", "SONG00", "SONG01", "shot.smp"},
                   nullptr},
        OptionCase{"folder_per_module", {"--folder-per-module", "-f", "raw"}, {"SONG.MOD", "TUNE.S3M"}, {},
                   {"SONG_MOD/SONG00", "SONG_MOD/SONG01", "TUNE_S3M/RAMP.SMP", "TUNE_S3M/shot.smp"},
                   [](const ScratchFolder& s) {
                       EXPECT_EQ(s.read("out/TUNE_S3M/RAMP.SMP"), ramp(40, 5));  // unsigned already
                   }},
        OptionCase{"overwrites_by_default", {"-f", "raw"}, {"SONG.MOD"}, {{"SONG00", Bytes(3, 'o')}},
                   {"SONG00", "SONG01"}, [](const ScratchFolder& s) { EXPECT_EQ(s.read("out/SONG00"), flipped(song0)); }},
        OptionCase{"no_clobber_keeps_files", {"-f", "raw", "--no-clobber"}, {"SONG.MOD"},
                   {{"SONG00", Bytes(3, 'o')}}, {"SONG00", "SONG01"},
                   [](const ScratchFolder& s) {
                       EXPECT_EQ(s.read("out/SONG00"), Bytes(3, 'o'));
                       EXPECT_EQ(s.read("out/SONG01"), flipped(song1));
                   }}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.title); });

// A folder named without -r that has modules only in its subfolders says
// so and names -r; one that gave modules, or a run with -r, says nothing.
TEST_F(RipCli, FolderWithModulesOnlyInSubfoldersNamesRecursive) {
    scratch.write("songs/README", Bytes(100, 'x'));
    scratch.write("songs/a/ONE.MOD", write_mod(song_spec()));
    scratch.write("songs/a/notes.txt", Bytes(2000, 'n'));
    scratch.write("songs/b/deep/TWO.S3M", write_s3m(tune_spec()));
    const std::string hint = "wavepick-rip: songs: warning: no modules here; 2 files in its subfolders look like "
                             "modules: add -r to rip them\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "out", "songs"},
                                                 std::vector<std::string>{"-q", "--list", "songs"}}) {
        ProcessResult r = rip(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, hint)) << r.err;
    }
    scratch.write("single/only/ONE.MOD", write_mod(song_spec()));
    ProcessResult one = rip({"--list", "single/"});
    EXPECT_TRUE(contains(one.err, "wavepick-rip: single/: warning: no modules here; 1 file in its subfolders looks "
                                  "like modules: add -r to rip them\n"))
        << one.err;

    ProcessResult recursive = rip({"-o", "out", "-r", "songs"});
    EXPECT_EQ(recursive.status, 0) << recursive.err;
    EXPECT_FALSE(contains(recursive.err, "add -r")) << recursive.err;
    EXPECT_TRUE(contains(recursive.err, "2 modules")) << recursive.err;
    // A folder that gave modules of its own, or has none below: no hint.
    scratch.write("in/sub/THREE.MOD", write_mod(song_spec()));
    scratch.write("empty/sub/notes.txt", Bytes(10, 'n'));
    ProcessResult given = rip({"--list", "in", "empty"});
    EXPECT_FALSE(contains(given.err, "add -r")) << given.err;
}

TEST_F(RipCli, NoClobberSaysWhatItKept) {
    scratch.write("out/SONG00", Bytes(3, 'o'));
    ProcessResult r = rip({"-o", "out", "--no-clobber", "in/SONG.MOD"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, "in/SONG.MOD: sample 0: out/SONG00 exists, left as it is")) << r.err;
    EXPECT_TRUE(contains(r.err, "1 module, 1 sample, 76 bytes, 0 failures, 1 existing files kept")) << r.err;
    // -q keeps it quiet.
    scratch.write("out/SONG01", Bytes(3, 'o'));
    r = rip({"-q", "-o", "out", "--no-clobber", "in/SONG.MOD"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Overwriting makes a new file: a hard link to the old one keeps the old
// bytes, and a folder in the way is a failure, not a casualty.
TEST_F(RipCli, OverwritingReplacesTheFile) {
    scratch.write("out/SONG00", Bytes(3, 'o'));
    ASSERT_EQ(::link(scratch.at("out/SONG00").c_str(), scratch.at("kept").c_str()), 0);
    std::filesystem::create_directories(scratch.at("out/SONG01/inside"));
    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/SONG.MOD"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(scratch.read("out/SONG00"), flipped(song0));
    EXPECT_EQ(scratch.read("kept"), Bytes(3, 'o'));
    EXPECT_TRUE(scratch.exists("out/SONG01/inside"));
    EXPECT_TRUE(contains(r.err, "in/SONG.MOD: sample 1: Couldn't open out/SONG01 for output. (Is a directory)\n"))
        << r.err;
}

// A module that stores an empty file name for a sample: that sample is saved
// under the default name, as if the module stored none.
TEST_F(RipCli, EmptyStoredFileNameGivesTheDefaultName) {
    ModuleSpec layout = tune_spec();
    layout.samples[1].file_name = "";
    scratch.write("in/NONAME.S3M", write_s3m(layout));
    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/NONAME.S3M"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(scratch.exists("out/RAMP.SMP"));
    EXPECT_EQ(scratch.read("out/NONAME01"), layout.samples[1].data);
}

// A stored file name of blanks alone leaves no name once its blanks are
// dropped: the sample gets the default name too.
TEST_F(RipCli, BlankStoredFileNameGivesTheDefaultName) {
    ModuleSpec layout = tune_spec();
    layout.samples[0].file_name = "            ";
    layout.samples[1].file_name = "  ";
    scratch.write("in/BLANKS.S3M", write_s3m(layout));
    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/BLANKS.S3M"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch.files_below("out"), (Files{"BLANKS00", "BLANKS01"}));
    EXPECT_EQ(scratch.read("out/BLANKS00"), layout.samples[0].data);
    EXPECT_EQ(scratch.read("out/BLANKS01"), layout.samples[1].data);
}

// --only for samples a module does not have: the samples it has are saved,
// one line names the rest, and the run fails. SONG.MOD has 31 samples (the
// last 29 empty), TUNE.S3M 2, EMPTY.S3M none.
struct OnlyCase {
    const char* title;
    std::vector<std::string> args;  // the options and the modules below in/
    int status;
    Files files;                    // in out/ afterwards
    std::string line;               // the line standard error must hold; "" for none
};

class OnlyChosen : public RipCli, public ::testing::WithParamInterface<OnlyCase> {};

TEST_P(OnlyChosen, SavesWhatTheModuleHasAndNamesTheRest) {
    const OnlyCase& c = GetParam();
    scratch.write("in/EMPTY.S3M", write_s3m(ModuleSpec{}));
    std::vector<std::string> args = {"-o", "out"};
    for (const std::string& a : c.args) args.push_back(a.find(".") != std::string::npos ? "in/" + a : a);
    ProcessResult r = rip(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(scratch.files_below("out"), c.files) << r.err;
    if (c.line.empty()) {
        EXPECT_FALSE(contains(r.err, "has no sample")) << r.err;
    } else {
        const std::string line = "wavepick-rip: " + c.line + "\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "said twice: " << r.err;
        EXPECT_TRUE(contains(r.err, ", 1 failure")) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlyChosen,
    ::testing::Values(
        OnlyCase{"in_range", {"--only", "1", "SONG.MOD", "TUNE.S3M"}, 0, {"SONG01", "shot.smp"}, ""},
        OnlyCase{"last_empty_slot", {"--only", "30", "SONG.MOD"}, 0, {}, ""},
        OnlyCase{"beyond", {"--only", "31", "SONG.MOD"}, 1, {},
                 "in/SONG.MOD: the module has no sample 31; it has 31, numbered 0 to 30"},
        OnlyCase{"range_partly_beyond", {"--only", "1-40", "SONG.MOD"}, 1, {"SONG01"},
                 "in/SONG.MOD: the module has no samples 31 to 40; it has 31, numbered 0 to 30"},
        OnlyCase{"list_partly_beyond", {"--only", "0,2,7-9", "TUNE.S3M"}, 1, {"RAMP.SMP"},
                 "in/TUNE.S3M: the module has no samples 2 and 7 to 9; it has 2, numbered 0 to 1"},
        OnlyCase{"one_module_of_two_lacks_it", {"--only", "5", "SONG.MOD", "TUNE.S3M"}, 1, {},
                 "in/TUNE.S3M: the module has no sample 5; it has 2, numbered 0 to 1"},
        OnlyCase{"module_without_samples", {"--only", "0", "EMPTY.S3M"}, 1, {},
                 "in/EMPTY.S3M: the module has no sample 0; it has none"},
        OnlyCase{"listing_too", {"--list", "--only", "31", "SONG.MOD"}, 1, {},
                 "in/SONG.MOD: the module has no sample 31; it has 31, numbered 0 to 30"},
        OnlyCase{"without_only_nothing_is_missing", {"EMPTY.S3M", "TUNE.S3M"}, 0, {"RAMP.SMP", "shot.smp"}, ""}),
    [](const ::testing::TestParamInfo<OnlyCase>& info) { return std::string(info.param.title); });

// A sample named like a module of the run, the one being read or one read
// before, never takes that module's place, not even through a link to it.
// Other files, such as the samples of an earlier run, are overwritten.
TEST_F(RipCli, ModulesOfTheRunAreNeverOverwritten) {
    const Bytes tune = write_s3m(tune_spec());
    const Bytes song = write_mod(song_spec());
    scratch.write("out/RAMP.SMP", song);  // read first; TUNE.S3M's sample 0 is called RAMP.SMP
    scratch.write("out/shot.smp", tune);  // its own sample 1 is called shot.smp
    scratch.write("out/SONG00", Bytes(3, 'o'));  // an earlier run's sample
    ASSERT_EQ(::symlink("../in/SONG.MOD", scratch.at("out/SONG01").c_str()), 0);
    ProcessResult r = rip({"-f", "raw", "-o", "out", "out", "in/TUNE.S3M", "in/SONG.MOD"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(scratch.read("out/shot.smp"), tune);
    EXPECT_EQ(scratch.read("out/RAMP.SMP"), song);
    EXPECT_EQ(scratch.read("in/SONG.MOD"), song);
    EXPECT_TRUE(contains(r.err, "out/shot.smp: sample 1: out/shot.smp is a module of this run, not overwritten"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "in/TUNE.S3M: sample 0: out/RAMP.SMP is a module of this run, not overwritten"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "in/SONG.MOD: sample 1: out/SONG01 is a module of this run, not overwritten"))
        << r.err;
    EXPECT_EQ(scratch.read("out/SONG00"), flipped(song0));
}

// Output that never arrives is a failure, for the texts as for the listing.
TEST_F(RipCli, StandardOutputThatCannotBeWrittenFails) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const char* const cases[] = {"--help", "--version", "--list in/SONG.MOD", "--json in/SONG.MOD"};
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const std::string script = "exec \"$0\" " + std::string(args) + " >/dev/full";
        ProcessResult r = run_program("sh", {"-c", script, WAVEPICK_RIP_BINARY}, scratch.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "wavepick-rip: standard output: cannot write")) << r.err;
    }
}

TEST_F(RipCli, SummaryCountsTheBytesWritten) {
    ProcessResult r = rip({"-o", "out", "in/SONG.MOD", "in/TUNE.S3M"});
    EXPECT_EQ(r.status, 0);
    // Four WAV files: 44-byte headers and 64 + 32 + 40 + 24 bytes of data.
    EXPECT_EQ(r.err, "wavepick-rip: 2 modules, 4 samples, 336 bytes, 0 failures\n");
    EXPECT_EQ(r.out, "");
}

// One bad module never stops the batch: the good ones around it are saved
// whole, the bad one is named with its reason, nothing half-written stays.
TEST_F(RipCli, HostileFilesAmongGoodOnes) {
    Bytes long_sample = write_s3m(tune_spec());
    size_t scrs = find_bytes(long_sample, "SCRS");
    ASSERT_NE(scrs, SIZE_MAX);
    put_le32(long_sample, scrs - 60, 5000000);  // the first sample claims 5 MB the file lacks
    Bytes cut = write_s3m(tune_spec());
    cut.resize(cut.size() - 10);               // the last sample's data ends early
    Bytes absurd = write_mod(song_spec());
    for (int i = 0; i < 31; ++i) put_be16(absurd, 20 + 30 * i + 22, 0xFFFF);  // 31 samples of 128 KB
    scratch.write("in/b_long.s3m", long_sample);
    scratch.write("in/c_cut.s3m", cut);
    scratch.write("in/d_absurd.mod", absurd);
    scratch.write("in/e_text.txt", Bytes(300, 'z'));
    scratch.write("in/f_empty", {});

    ProcessResult r = rip({"--folder-per-module", "-f", "raw", "-o", "out", "in"});
    EXPECT_EQ(r.status, 1);
    // Samples the module does not hold are refused before any file is made.
    EXPECT_TRUE(contains(r.err, "wavepick-rip: in/b_long.s3m: sample 0: Sample 0 needs 5,000,000 bytes at offset "))
        << r.err;
    EXPECT_TRUE(contains(r.err, "wavepick-rip: in/c_cut.s3m: sample 1: Sample 1 needs 24 bytes at offset ")) << r.err;
    EXPECT_TRUE(contains(r.err, "; the module ends at " + std::to_string(cut.size()))) << r.err;
    EXPECT_TRUE(contains(r.err, "wavepick-rip: in/d_absurd.mod: sample 0: ")) << r.err;
    EXPECT_FALSE(contains(r.err, "e_text")) << r.err;  // not a module: skipped, not a failure
    EXPECT_TRUE(contains(r.err, "2 other files skipped")) << r.err;

    // The good modules, before and after the bad ones, are complete.
    EXPECT_EQ(scratch.read("out/SONG_MOD/SONG00"), flipped(song0));
    EXPECT_EQ(scratch.read("out/SONG_MOD/SONG01"), flipped(song1));
    EXPECT_EQ(scratch.read("out/TUNE_S3M/RAMP.SMP"), ramp(40, 5));
    EXPECT_EQ(scratch.read("out/TUNE_S3M/shot.smp"), Bytes(24, 0x90));
    // The long sample's neighbour in its module is saved; the sample is not.
    EXPECT_FALSE(scratch.exists("out/b_long_s3m/RAMP.SMP"));
    EXPECT_TRUE(scratch.exists("out/b_long_s3m/shot.smp"));
    EXPECT_EQ(scratch.files_below("out/c_cut_s3m"), Files{"RAMP.SMP"});
    for (const std::string& f : scratch.files_below("out/d_absurd_mod")) {
        ADD_FAILURE() << "a sample of the absurd module was left behind: " << f;
    }
}

TEST_F(RipCli, RecursionAndFoldersThatNeverCollide) {
    scratch.write("in/a/X.MOD", write_mod(song_spec()));
    scratch.write("in/b/X.MOD", write_mod(song_spec()));
    ProcessResult flat = rip({"-q", "-o", "top", "in"});
    EXPECT_EQ(flat.status, 0);
    EXPECT_EQ(scratch.files_below("top"), (Files{"RAMP.SMP", "SONG00", "SONG01", "shot.smp"}));

    ProcessResult deep = rip({"-q", "-r", "--folder-per-module", "-o", "deep", "in"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(scratch.files_below("deep"),
              (Files{"SONG_MOD/SONG00", "SONG_MOD/SONG01", "TUNE_S3M/RAMP.SMP", "TUNE_S3M/shot.smp", "a/X_MOD/X00",
                     "a/X_MOD/X01", "b/X_MOD/X00", "b/X_MOD/X01"}));

    // Named apart, the same file name still gets a folder of its own.
    ProcessResult named = rip({"-q", "--folder-per-module", "-o", "named", "in/a/X.MOD", "in/b/X.MOD"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(scratch.files_below("named"), (Files{"X_MOD-2/X00", "X_MOD-2/X01", "X_MOD/X00", "X_MOD/X01"}));
}

TEST_F(RipCli, JsonOfSeveralModulesStaysValidAroundFailures) {
    scratch.write("in/junk.bin", Bytes(100, 'j'));
    ProcessResult r = rip({"--json", "--only", "0,1", "in/SONG.MOD", "in/junk.bin", "in/TUNE.S3M"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "in/junk.bin: not a module of a known format")) << r.err;
    JsonValue json = read_json(r.out);
    ASSERT_EQ(json.items.size(), 2u);
    EXPECT_EQ(json[0]["module"].text, "in/SONG.MOD");
    EXPECT_EQ(json[0]["format"].text, "MOD");
    EXPECT_EQ(json[0]["sample_count"].number, 31);
    ASSERT_EQ(json[0]["samples"].items.size(), 2u);
    EXPECT_EQ(json[0]["samples"][0]["name"].text, "looped ramp");
    EXPECT_EQ(json[0]["samples"][1]["length"].number, 32);
    EXPECT_EQ(json[1]["module"].text, "in/TUNE.S3M");
    EXPECT_EQ(json[1]["samples"][1]["file_name"].text, "shot.smp");

    ProcessResult none = rip({"--json", "-q", "in/junk.bin"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(read_json(none.out).kind, JsonValue::Kind::array);
    EXPECT_TRUE(read_json(none.out).items.empty());
}

// Nothing a reader shows on the program's screen (the OKT reader's notice)
// reaches standard output: the JSON of a folder of every format is clean.
TEST_F(RipCli, JsonOfEveryFormatIsTheWholeOutput) {
    const auto& writers = all_module_writers();
    for (size_t i = 0; i < writers.size(); ++i) {
        scratch.write("all/" + std::to_string(10 + i) + writers[i].extension, writers[i].write(small_module_spec()));
    }
    ProcessResult r = rip({"--json", "-q", "all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    JsonValue json = read_json(r.out);
    ASSERT_EQ(json.items.size(), writers.size());
    for (size_t i = 0; i < writers.size(); ++i) EXPECT_EQ(json[i]["format"].text, writers[i].format);
}

TEST_F(RipCli, ProgressLineOnlyOnATerminalAndForMoreThanOneModule) {
    ProcessResult two = rip({"-o", "out", "in/SONG.MOD", "in/TUNE.S3M"}, true);
    EXPECT_EQ(two.status, 0);
    EXPECT_TRUE(contains(two.err, "\r\x1b[K[1/2] in/SONG.MOD")) << two.err;
    // The line is cleared before the summary.
    EXPECT_TRUE(contains(two.err, "\r\x1b[Kwavepick-rip: 2 modules")) << two.err;

    ProcessResult one = rip({"-o", "out", "in/SONG.MOD"}, true);
    EXPECT_EQ(one.status, 0);
    EXPECT_FALSE(contains(one.err, "[1/1]")) << one.err;
    ProcessResult quiet = rip({"-q", "-o", "out", "in/SONG.MOD", "in/TUNE.S3M"}, true);
    EXPECT_EQ(quiet.err, "");
    ProcessResult file = rip({"-o", "out", "in/SONG.MOD", "in/TUNE.S3M"});
    EXPECT_FALSE(contains(file.err, "\x1b")) << file.err;
}

}  // namespace

namespace {

// Looping samples of odd and even length, a loop that runs past the data,
// a sample without a loop and one whose loop holds nothing.
ModuleSpec loops_spec() {
    ModuleSpec layout;
    auto sample = [](const char* file_name, Bytes data, uint32_t rate, bool looping, uint32_t start, uint32_t end) {
        SampleSpec s;
        s.name = file_name;
        s.file_name = file_name;
        s.data = std::move(data);
        s.rate = rate;
        s.looping = looping;
        s.loop_start = start;
        s.loop_end = end;
        return s;
    };
    layout.samples = {
        sample("ODD.WAV", ramp(63, 4), 22050, true, 16, 63),
        sample("EVEN.WAV", ramp(100, 2), 8363, true, 10, 200),
        sample("PLAIN.WAV", ramp(50, 1), 8363, false, 0, 0),
        sample("NOTHING.WAV", ramp(40, 1), 8363, true, 30, 30),
    };
    return layout;
}

// The LIST chunk that follows the loop: INAM and IPRD, each text with its
// NUL and padded to an even size.
size_t info_chunk_bytes(const std::string& name, const std::string& module) {
    auto text = [](const std::string& t) { return 8 + (t.size() + 2) / 2 * 2; };
    return 12 + text(name) + text(module);
}

struct LoopCase {
    const char* file;
    uint32_t length;
    uint32_t rate;
    bool chunk;
    uint32_t first;
    uint32_t last;
};

TEST_F(RipCli, WavLoopsGiveASmplChunkThatTheRiffSizeCounts) {
    scratch.write("in/LOOPS.S3M", write_s3m(loops_spec()));
    ProcessResult r = rip({"-q", "--wav-loops", "-o", "out", "in/LOOPS.S3M"});
    ASSERT_EQ(r.status, 0) << r.err;
    const LoopCase cases[] = {
        {"ODD.WAV", 63, 22050, true, 16, 62},
        {"EVEN.WAV", 100, 8363, true, 10, 99},  // the end cut to the data
        {"PLAIN.WAV", 50, 8363, false, 0, 0},
        {"NOTHING.WAV", 40, 8363, false, 0, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes wav = scratch.read(std::string("out/") + c.file);
        const uint32_t pad = c.chunk ? c.length % 2 : 0;
        const size_t size = 44 + c.length + pad + (c.chunk ? 68 : 0) + info_chunk_bytes(c.file, "LOOPS.S3M");
        ASSERT_EQ(wav.size(), size);
        EXPECT_EQ(le32_at(wav, 4), size - 8);       // RIFF size
        EXPECT_EQ(le32_at(wav, 40), c.length);      // the data chunk is unchanged
        if (!c.chunk) continue;
        if (pad) {
            EXPECT_EQ(wav[44 + c.length], 0);
        }
        const size_t at = 44 + c.length + pad;
        EXPECT_EQ(std::string(wav.begin() + long(at), wav.begin() + long(at) + 4), "smpl");
        EXPECT_EQ(le32_at(wav, at + 4), 60u);
        EXPECT_EQ(le32_at(wav, at + 16), 1000000000u / c.rate);  // sample period in ns
        EXPECT_EQ(le32_at(wav, at + 20), 60u);                   // middle C
        EXPECT_EQ(le32_at(wav, at + 36), 1u);                    // one loop
        EXPECT_EQ(le32_at(wav, at + 48), 0u);                    // forward
        EXPECT_EQ(le32_at(wav, at + 52), c.first);
        EXPECT_EQ(le32_at(wav, at + 56), c.last);
    }

    // Without the option the files are the plain ones.
    ProcessResult plain = rip({"-q", "-o", "plain", "in/LOOPS.S3M"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(scratch.read("plain/ODD.WAV").size(), 44u + 63);
}

// The summary's bytes are the bytes the saved files hold, however they
// were made: into a new folder or over the files of an earlier run, with
// headers, loop chunks or none, a folder a module.
TEST_F(RipCli, SummaryBytesAreTheSavedFilesSizes) {
    scratch.write("in/LOOPS.S3M", write_s3m(loops_spec()));
    const std::vector<std::vector<std::string>> runs = {
        {"-o", "out"},
        {"-o", "out"},  // again: every file replaced
        {"-f", "raw", "-o", "raw"},
        {"-f", "st3", "-o", "st3"},
        {"--wav-loops", "-o", "loops"},
        {"--folder-per-module", "-o", "folders"},
    };
    for (const auto& options : runs) {
        const std::string folder = options.back();
        SCOPED_TRACE(folder);
        std::vector<std::string> args = options;
        for (const char* module : {"in/SONG.MOD", "in/TUNE.S3M", "in/LOOPS.S3M"}) args.push_back(module);
        ProcessResult r = rip(args);
        ASSERT_EQ(r.status, 0) << r.err;
        uint64_t on_disk = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.at(folder))) {
            if (entry.is_regular_file()) on_disk += entry.file_size();
        }
        EXPECT_TRUE(r.err.find(", " + std::to_string(on_disk) + " bytes, 0 failures") != std::string::npos)
            << on_disk << " " << r.err;
    }
}

// The chunk counts frames, whatever a frame holds: a 16-bit stereo sample's
// loop of frames 100 to 299 is frames 100 to 299 in the chunk, not bytes.
TEST_F(RipCli, WavLoopsOfWideSamplesCountFrames) {
    ItModuleSpec it;
    struct Wide {
        const char* file;
        bool sixteen_bit, stereo;
    };
    const Wide kinds[] = {{"W16.SMP", true, false}, {"ST8.SMP", false, true}, {"ST16.SMP", true, true}};
    for (const Wide& kind : kinds) {
        ItSampleSpec wide;
        wide.name = kind.file;
        wide.file_name = kind.file;
        wide.sixteen_bit = kind.sixteen_bit;
        wide.stereo = kind.stereo;
        wide.left.assign(400, int16_t(kind.sixteen_bit ? 1000 : 10));
        if (kind.stereo) wide.right.assign(400, int16_t(kind.sixteen_bit ? -1000 : -10));
        wide.looping = true;
        wide.loop_start = 100;
        wide.loop_end = 300;
        it.samples.push_back(wide);
    }
    scratch.write("in/WIDE.IT", write_it(it));
    ProcessResult r = rip({"-q", "--wav-loops", "-o", "out", "in/WIDE.IT"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Wide& kind : kinds) {
        SCOPED_TRACE(kind.file);
        Bytes wav = scratch.read(std::string("out/") + kind.file);
        ASSERT_GE(wav.size(), 44u);
        const uint32_t data = le32_at(wav, 40);
        ASSERT_EQ(data, 400u * (kind.sixteen_bit ? 2 : 1) * (kind.stereo ? 2 : 1));
        ASSERT_EQ(wav.size(), 44u + data + 68 + info_chunk_bytes(kind.file, "WIDE.IT"));
        EXPECT_EQ(le32_at(wav, 44 + data + 52), 100u);  // first frame of the loop
        EXPECT_EQ(le32_at(wav, 44 + data + 56), 299u);  // last frame of the loop
    }
}

TEST_F(RipCli, WavLoopsReadBackBySox) {
    if (!program_available("sox") || !program_available("soxi")) GTEST_SKIP() << "sox is not installed";
    scratch.write("in/LOOPS.S3M", write_s3m(loops_spec()));
    ASSERT_EQ(rip({"-q", "--wav-loops", "-o", "out", "in/LOOPS.S3M"}).status, 0);
    const std::string out = scratch.at("out");
    struct Case {
        const char* file;
        Bytes data;
        const char* rate;
    };
    const Case cases[] = {{"ODD.WAV", ramp(63, 4), "22050"}, {"EVEN.WAV", ramp(100, 2), "8363"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProcessResult samples = run_program("soxi", {"-s", c.file}, out);
        EXPECT_EQ(samples.status, 0) << samples.err;
        EXPECT_EQ(samples.out, std::to_string(c.data.size()) + "\n");
        ProcessResult rate = run_program("soxi", {"-r", c.file}, out);
        EXPECT_EQ(rate.out, std::string(c.rate) + "\n");
        // The data as sox reads it: unsigned 8-bit, the loop chunk not among it.
        ProcessResult raw = run_program("sox", {c.file, "-t", "raw", "-e", "unsigned-integer", "-b", "8", "-"}, out);
        EXPECT_EQ(raw.status, 0) << raw.err;
        EXPECT_EQ(raw.err, "");
        EXPECT_EQ(Bytes(raw.out.begin(), raw.out.end()), c.data);
        // Walking the chunks, sox meets the loop chunk where RIFF puts it.
        ProcessResult chunks = run_program("sox", {"-V4", c.file, "-n"}, out);
        EXPECT_EQ(chunks.status, 0) << chunks.err;
        EXPECT_TRUE(contains(chunks.err, "WAV Chunk smpl")) << chunks.err;
    }
}

}  // namespace

namespace {

// A tool's report with every run of blanks made one.
std::string single_spaced(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// What --wav-loops keeps of an IT's and an XM's samples, read back by
// libsndfile: the loop's kind, the sustain loop as a second loop, the
// names, the unity note.
TEST_F(RipCli, WavLoopsKeepKindSustainLoopNamesAndTuning) {
    if (!program_available("sndfile-info")) GTEST_SKIP() << "sndfile-info is not installed";
    ItModuleSpec it;
    auto it_sample = [](const char* name, bool looping, bool ping_pong, bool sustain, bool sustain_ping_pong) {
        ItSampleSpec s;
        s.name = name;
        s.file_name = "";
        s.left.assign(301, 20);
        s.looping = looping;
        s.ping_pong = ping_pong;
        s.loop_start = 100;
        s.loop_end = 300;
        s.sustain_looping = sustain;
        s.sustain_ping_pong = sustain_ping_pong;
        s.sustain_start = 10;
        s.sustain_end = 50;
        s.c5_speed = 22050;
        return s;
    };
    it.samples = {it_sample("ping.pong", true, true, false, false), it_sample("both loops", true, false, true, true),
                  it_sample("sustain", false, false, true, false)};
    scratch.write("in/LOOPKIND.IT", write_it(it));
    ASSERT_EQ(rip({"-q", "--wav-loops", "-o", "out", "--name", "S{index}.WAV", "in/LOOPKIND.IT"}).status, 0);
    struct Case {
        const char* file;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"S00.WAV", {"Loop Count : 1", "Cue ID : 0 Type : 1 Start : 100 End : 299", "INAM : ping.pong",
                     "IPRD : LOOPKIND.IT", "Midi Note : 60", "Pitch Fract. : 0"}},
        {"S01.WAV", {"Loop Count : 2", "Cue ID : 0 Type : 0 Start : 100 End : 299",
                     "Cue ID : 1 Type : 1 Start : 10 End : 49", "INAM : both loops"}},
        {"S02.WAV", {"Loop Count : 1", "Cue ID : 0 Type : 0 Start : 10 End : 49", "INAM : sustain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProcessResult info = run_program("sndfile-info", {c.file}, scratch.at("out"));
        ASSERT_EQ(info.status, 0) << info.err;
        const std::string out = single_spaced(info.out);
        EXPECT_TRUE(contains(out, "RIFF : " + std::to_string(scratch.read("out/" + std::string(c.file)).size() - 8)));
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    }

    // An XM's ping-pong loop, and its tuning: a relative note of +12 plays
    // middle C at twice 8,363 Hz, so the file at 16,726 Hz sounds it.
    XmSampleSpec pong;
    pong.name = "xm.pong";
    pong.frames.assign(201, 5);
    pong.loop_start = 20;
    pong.loop_length = 100;
    pong.loop_type = 2;
    pong.relative_note = 12;
    XmModuleSpec xm;
    xm.instruments = {XmInstrumentSpec{"inst", {pong}}};
    scratch.write("in/PONG.XM", write_xm(xm));
    ASSERT_EQ(rip({"-q", "--wav-loops", "-o", "xm", "--name", "P.WAV", "in/PONG.XM"}).status, 0);
    ProcessResult info = run_program("sndfile-info", {"P.WAV"}, scratch.at("xm"));
    ASSERT_EQ(info.status, 0) << info.err;
    const std::string out = single_spaced(info.out);
    for (const char* line : {"Sample Rate : 16726", "Cue ID : 0 Type : 1 Start : 20 End : 119", "Midi Note : 60",
                             "Pitch Fract. : 0", "INAM : xm.pong", "IPRD : PONG.XM"}) {
        EXPECT_TRUE(contains(out, line)) << line << "\n" << out;
    }
}

}  // namespace

namespace {

// -f flac: each sample read back by flac and metaflac, and the WAV that
// flac restores from the kept chunks the very bytes of the sample's WAV
// file as --wav-loops saves it.
TEST_F(RipCli, FlacIsLosslessAndGivesBackTheWavFile) {
    if (!program_available("flac") || !program_available("metaflac")) GTEST_SKIP() << "flac is not installed";
    struct Case {
        const char* name;
        bool sixteen_bit, stereo;
        size_t frames;
        bool looping, ping_pong, sustain;
    };
    const Case cases[] = {
        {"plain 8", false, false, 333, false, false, false},    // odd data: a pad byte
        {"loop.16 bit", true, false, 1000, true, false, false},
        {"pong stereo", false, true, 5001, true, true, false},
        {"both 16 stereo", true, true, 40000, true, false, true},
        {"sustain", true, false, 17, false, false, true},
    };
    ItModuleSpec it;
    for (const Case& c : cases) {
        ItSampleSpec s;
        s.name = c.name;
        s.sixteen_bit = c.sixteen_bit;
        s.stereo = c.stereo;
        for (size_t i = 0; i < c.frames; ++i) {
            const double wave = std::sin(double(i) * 0.05) * (c.sixteen_bit ? 30000 : 120);
            s.left.push_back(int16_t(wave));
            if (c.stereo) s.right.push_back(int16_t(-wave / 2 + double(i % 7)));
        }
        s.looping = c.looping;
        s.ping_pong = c.ping_pong;
        s.loop_start = uint32_t(c.frames / 4);
        s.loop_end = uint32_t(c.frames);
        s.sustain_looping = c.sustain;
        s.sustain_start = 1;
        s.sustain_end = uint32_t(c.frames / 2);
        s.c5_speed = 16000;
        it.samples.push_back(s);
    }
    scratch.write("in/TUNES.IT", write_it(it));
    ASSERT_EQ(rip({"-q", "-f", "flac", "-o", "flac", "--name", "S{index}{ext}", "in/TUNES.IT"}).status, 0);
    ASSERT_EQ(rip({"-q", "--wav-loops", "-o", "wav", "--name", "S{index}{ext}", "in/TUNES.IT"}).status, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string flac = "S0" + std::to_string(i) + ".FLAC";
        const std::string wav = "S0" + std::to_string(i) + ".WAV";
        const std::string folder = scratch.at("flac");
        ProcessResult test = run_program("flac", {"-t", "-s", flac}, folder);
        EXPECT_EQ(test.status, 0) << test.err;
        ProcessResult tags = run_program("metaflac", {"--show-tag=TITLE", "--show-tag=LOOPSTART", "--show-tag=LOOPLENGTH",
                                                      "--show-sample-rate", "--show-channels", "--show-bps",
                                                      "--show-total-samples", flac},
                                         folder);
        ASSERT_EQ(tags.status, 0) << tags.err;
        // metaflac gives the tags first, then the stream's figures.
        std::string expected = std::string("TITLE=") + c.name + "\n";
        if (c.looping) {
            expected += "LOOPSTART=" + std::to_string(c.frames / 4) + "\nLOOPLENGTH=" +
                        std::to_string(c.frames - c.frames / 4) + "\n";
        } else if (c.sustain) {
            expected += "LOOPSTART=1\nLOOPLENGTH=" + std::to_string(c.frames / 2 - 1) + "\n";
        }
        expected += "16000\n" + std::to_string(c.stereo ? 2 : 1) + "\n" + (c.sixteen_bit ? "16" : "8") + "\n" +
                    std::to_string(c.frames) + "\n";
        EXPECT_EQ(tags.out, expected);
        ProcessResult restore =
            run_program("flac", {"-d", "-s", "--keep-foreign-metadata", "-o", "back.wav", flac}, folder);
        ASSERT_EQ(restore.status, 0) << restore.err;
        EXPECT_EQ(scratch.read("flac/back.wav"), scratch.read("wav/" + wav));
        std::filesystem::remove(scratch.at("flac/back.wav"));
    }
}

}  // namespace

namespace {

// The filters over a table of samples: lengths 0, 1, 20 and 1000 frames,
// silence, looped or not, 8- or 16-bit, mono or stereo, names of any case.
// Each case: the options, and the samples it lets through (by index);
// --json gives every other sample its reason, and a rip saves only those
// let through, in every format, and counts the others.
TEST_F(RipCli, FiltersLeaveOutSamplesAndSayWhy) {
    ItModuleSpec it;
    struct Sample {
        const char* name;
        size_t frames;
        bool silent, looping, sixteen_bit, stereo;
    };
    const Sample samples[] = {
        {"empty", 0, false, false, false, false},       // 0: an empty slot, never saved
        {"One Frame", 1, false, false, false, false},   // 1
        {"kick 20", 20, false, true, false, false},     // 2
        {"Pad 1000", 1000, false, true, true, false},   // 3
        {"quiet 1000", 1000, true, false, false, false},  // 4
        {"wide pad", 1000, false, false, true, true},   // 5
    };
    for (const Sample& s : samples) {
        ItSampleSpec written;
        written.name = s.name;
        written.sixteen_bit = s.sixteen_bit;
        written.stereo = s.stereo;
        for (size_t i = 0; i < s.frames; ++i) {
            written.left.push_back(int16_t(s.silent ? 3 : int(i % 50) - 25));
            if (s.stereo) written.right.push_back(int16_t(int(i % 30) - 15));
        }
        written.looping = s.looping;
        written.loop_start = 0;
        written.loop_end = uint32_t(s.frames);
        it.samples.push_back(written);
    }
    scratch.write("in/FILTER.IT", write_it(it));
    struct Case {
        std::vector<std::string> options;
        std::vector<int> through;
        std::map<int, std::string> reasons;
    };
    const Case cases[] = {
        {{"--min-frames", "20"}, {2, 3, 4, 5}, {{1, "shorter than 20 frames"}}},
        {{"--max-frames", "20"}, {1, 2}, {{3, "longer than 20 frames"}, {4, "longer than 20 frames"}, {5, "longer than 20 frames"}}},
        {{"--looped"}, {2, 3}, {{1, "not looped"}, {4, "not looped"}, {5, "not looped"}}},
        {{"--unlooped"}, {1, 4, 5}, {{2, "looped"}, {3, "looped"}}},
        {{"--bits", "16"}, {3, 5}, {{1, "8-bit"}, {2, "8-bit"}, {4, "8-bit"}}},
        {{"--channels", "2"}, {5}, {{1, "mono"}, {2, "mono"}, {3, "mono"}, {4, "mono"}}},
        {{"--skip-silent"}, {2, 3, 5}, {{1, "silent"}, {4, "silent"}}},  // one frame is all the same too
        {{"--match", "*PAD*"}, {3, 5}, {{1, "name does not match *PAD*"}, {2, "name does not match *PAD*"},
                                        {4, "name does not match *PAD*"}}},
        {{"--min-frames", "2", "--unlooped", "--skip-silent"}, {5}, {{1, "shorter than 2 frames"}, {2, "looped"},
                                                                   {3, "looped"}, {4, "silent"}}},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& o : c.options) shown += o + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--json", "in/FILTER.IT"});
        ProcessResult listed = rip(args);
        ASSERT_EQ(listed.status, 0) << listed.err;
        JsonValue json;
        ASSERT_TRUE(JsonReader(listed.out).read(json)) << listed.out;
        const JsonValue& list = json[size_t(0)]["samples"];
        ASSERT_EQ(list.items.size(), std::size(samples));
        for (size_t i = 0; i < std::size(samples); ++i) {
            auto reason = c.reasons.find(int(i));
            EXPECT_EQ(list[i]["filtered"].text, reason == c.reasons.end() ? "" : reason->second) << i;
        }
        const std::string count = std::to_string(c.reasons.size()) + " left out by filters";
        EXPECT_TRUE(contains(listed.err, count)) << listed.err;

        for (const char* format : {"wav", "flac", "raw"}) {
            const std::string out = "out" + std::to_string(run++);
            std::vector<std::string> rip_args = c.options;
            rip_args.insert(rip_args.end(), {"-f", format, "-o", out, "--name", "F{index}", "in/FILTER.IT"});
            ProcessResult r = rip(rip_args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(contains(r.err, " " + std::to_string(c.through.size()) +
                                            (c.through.size() == 1 ? " sample, " : " samples, ")))
                << r.err;
            EXPECT_TRUE(contains(r.err, count)) << r.err;
            for (size_t i = 0; i < std::size(samples); ++i) {
                const bool saved = std::find(c.through.begin(), c.through.end(), int(i)) != c.through.end();
                EXPECT_EQ(scratch.exists(out + "/F0" + std::to_string(i)), saved) << format << " " << i;
            }
        }
    }

    // With --dedupe over two copies of the module: the samples let through
    // are saved once and are duplicates the second time; those left out
    // are neither.
    scratch.write("in/COPY.IT", write_it(it));
    ProcessResult both =
        rip({"--dedupe", "--match", "*pad*", "-o", "dd", "--name", "F{index}", "in/FILTER.IT", "in/COPY.IT"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(contains(both.err, " 2 samples, ")) << both.err;
    EXPECT_TRUE(contains(both.err, "2 duplicates not saved again, 6 left out by filters")) << both.err;

    const std::vector<std::vector<std::string>> refused = {
        {"--bits", "12"}, {"--channels", "3"}, {"--min-frames", "x"}, {"--looped", "--unlooped"},
        {"--min-frames", "10", "--max-frames", "5"}, {"--match", ""},
    };
    for (const auto& options : refused) {
        std::vector<std::string> args = options;
        args.push_back("in/FILTER.IT");
        EXPECT_EQ(rip(args).status, 2) << options[0];
    }
}

}  // namespace

namespace {

uint32_t be32_at(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

uint16_t be16_at(const Bytes& bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

// Where a chunk's body starts in an AIFF file; 0 when it has none.
size_t aiff_chunk(const Bytes& file, const std::string& tag, uint32_t& size) {
    for (size_t at = 12; at + 8 <= file.size();) {
        size = be32_at(file, at + 4);
        if (std::string(file.begin() + long(at), file.begin() + long(at) + 4) == tag) return at + 8;
        at += 8 + size + size % 2;
    }
    return 0;
}

// -f aiff: read back by sox (the rate, the channels, the width, every
// value), and its loops as the INST chunk's sustain and release loops over
// MARK markers.
TEST_F(RipCli, AiffKeepsDataAndLoopsForSox) {
    if (!program_available("sox") || !program_available("soxi")) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* name;
        bool sixteen_bit, stereo;
        size_t frames;
        bool looping, ping_pong, sustain;
        // INST: sustain mode, its markers' places; release mode, places.
        uint16_t held_mode;
        uint32_t held_from, held_to;
        uint16_t released_mode;
        uint32_t released_from, released_to;
    };
    const Case cases[] = {
        {"odd.8", false, false, 333, false, false, false, 0, 0, 0, 0, 0, 0},
        {"fwd 16", true, false, 1000, true, false, false, 1, 250, 1000, 0, 0, 0},
        {"pong st", false, true, 501, true, true, false, 2, 125, 501, 0, 0, 0},
        {"both", true, true, 400, true, false, true, 2, 1, 200, 1, 100, 400},
    };
    ItModuleSpec it;
    for (const Case& c : cases) {
        ItSampleSpec s;
        s.name = c.name;
        s.sixteen_bit = c.sixteen_bit;
        s.stereo = c.stereo;
        for (size_t i = 0; i < c.frames; ++i) {
            const double wave = std::sin(double(i) * 0.07) * (c.sixteen_bit ? 20000 : 100);
            s.left.push_back(int16_t(wave));
            if (c.stereo) s.right.push_back(int16_t(-wave / 3));
        }
        s.looping = c.looping;
        s.ping_pong = c.ping_pong;
        s.loop_start = uint32_t(c.frames / 4);
        s.loop_end = uint32_t(c.frames);
        s.sustain_looping = c.sustain;
        s.sustain_ping_pong = true;
        s.sustain_start = 1;
        s.sustain_end = uint32_t(c.frames / 2);
        s.c5_speed = 22050;
        it.samples.push_back(s);
    }
    scratch.write("in/AIFFS.IT", write_it(it));
    ASSERT_EQ(rip({"-q", "-f", "aiff", "-o", "aiff", "--name", "A{index}{ext}", "in/AIFFS.IT"}).status, 0);
    ASSERT_EQ(rip({"-q", "-o", "wav", "--name", "A{index}{ext}", "in/AIFFS.IT"}).status, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string aiff = "A0" + std::to_string(i) + ".AIF";
        const std::string folder = scratch.at("aiff");
        EXPECT_EQ(run_program("soxi", {"-r", aiff}, folder).out, "22050\n");
        EXPECT_EQ(run_program("soxi", {"-c", aiff}, folder).out, std::string(c.stereo ? "2" : "1") + "\n");
        EXPECT_EQ(run_program("soxi", {"-b", aiff}, folder).out, std::string(c.sixteen_bit ? "16" : "8") + "\n");
        EXPECT_EQ(run_program("soxi", {"-s", aiff}, folder).out, std::to_string(c.frames) + "\n");
        // Every value as in the WAV file of the same sample.
        const std::vector<std::string> raw = {"-t", "raw", "-e", "signed-integer", "-b", c.sixteen_bit ? "16" : "8",
                                              "-L", "-"};
        std::vector<std::string> from_aiff = {aiff};
        from_aiff.insert(from_aiff.end(), raw.begin(), raw.end());
        std::vector<std::string> from_wav = {scratch.at("wav/A0" + std::to_string(i) + ".WAV")};
        from_wav.insert(from_wav.end(), raw.begin(), raw.end());
        ProcessResult a = run_program("sox", from_aiff, folder);
        ProcessResult w = run_program("sox", from_wav, folder);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.err, "");
        EXPECT_EQ(a.out.size(), c.frames * (c.sixteen_bit ? 2 : 1) * (c.stereo ? 2 : 1));
        EXPECT_TRUE(a.out == w.out);

        const Bytes file = scratch.read("aiff/" + aiff);
        EXPECT_EQ(be32_at(file, 4), file.size() - 8);  // FORM size
        uint32_t size = 0;
        const size_t name = aiff_chunk(file, "NAME", size);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(std::string(file.begin() + long(name), file.begin() + long(name + size)), c.name);
        const size_t inst = aiff_chunk(file, "INST", size);
        ASSERT_NE(inst, 0u);
        ASSERT_EQ(size, 20u);
        EXPECT_EQ(file[inst], 60);  // base note: the file sounds middle C at its rate
        EXPECT_EQ(be16_at(file, inst + 8), c.held_mode);
        EXPECT_EQ(be16_at(file, inst + 14), c.released_mode);
        uint32_t mark_size = 0;
        const size_t mark = aiff_chunk(file, "MARK", mark_size);
        if (c.held_mode == 0) {
            EXPECT_EQ(mark, 0u);
            continue;
        }
        ASSERT_NE(mark, 0u);
        // Marker ids and places, in the order written.
        std::map<uint16_t, uint32_t> places;
        size_t at = mark + 2;
        for (uint16_t m = 0; m < be16_at(file, mark); ++m) {
            places[be16_at(file, at)] = be32_at(file, at + 2);
            const size_t text = file[at + 6];
            at += 6 + 1 + text + (text + 1) % 2;
        }
        EXPECT_EQ(places[be16_at(file, inst + 10)], c.held_from);
        EXPECT_EQ(places[be16_at(file, inst + 12)], c.held_to);
        if (c.released_mode != 0) {
            EXPECT_EQ(places[be16_at(file, inst + 16)], c.released_from);
            EXPECT_EQ(places[be16_at(file, inst + 18)], c.released_to);
        }
    }
    // sox reads the loops itself too: the sustain loop, then the release loop.
    ProcessResult loops = run_program("sox", {"-V3", "A03.AIF", "-n"}, scratch.at("aiff"));
    EXPECT_EQ(loops.status, 0) << loops.err;
    const std::string told = single_spaced(loops.err);
    for (const char* line : {"Loop 0: start: 1\nsox INFO aiff: end: 200", "Loop 1: start: 100\nsox INFO aiff: end: 400",
                             "Unity MIDI Note: 60"}) {
        EXPECT_TRUE(contains(told, line)) << line << "\n" << told;
    }
}

}  // namespace

namespace {

// -f sfz: the samples as WAV files with their loops, and a bank beside
// them whose regions name those files, one key each, with the loops and
// the tuning.
TEST_F(RipCli, SfzBankPlaysEachSavedSample) {
    ItModuleSpec it;
    auto sample = [](const char* name, bool looping, bool ping_pong, bool sustain, uint32_t c5, uint8_t volume) {
        ItSampleSpec s;
        s.name = name;
        s.left.assign(100, 7);
        s.looping = looping;
        s.ping_pong = ping_pong;
        s.loop_start = 10;
        s.loop_end = 100;
        s.sustain_looping = sustain;
        s.sustain_start = 20;
        s.sustain_end = 30;
        s.c5_speed = c5;
        s.volume = volume;
        return s;
    };
    it.samples = {sample("pl", false, false, false, 8363, 64), sample("fwd", true, false, false, 22050, 32),
                  sample("pong", true, true, false, 8363, 64), sample("held", true, false, true, 8363, 64)};
    scratch.write("in/Bank Tune.it", write_it(it));
    ProcessResult r = rip({"-f", "sfz", "-o", "out", "--name", "s{index} {name}", "in/Bank Tune.it"});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes bytes = scratch.read("out/Bank_Tun.sfz");
    const std::string sfz(bytes.begin(), bytes.end());
    const std::vector<std::string> regions = {
        "<region> lokey=36 hikey=36 pitch_keycenter=36 transpose=0 tune=0 volume=0.00 loop_mode=no_loop "
        "sample=s00 pl.wav\n",
        "<region> lokey=37 hikey=37 pitch_keycenter=37 transpose=0 tune=0 volume=-6.05 loop_mode=loop_continuous "
        "loop_type=forward loop_start=10 loop_end=99 sample=s01 fwd.wav\n",
        "<region> lokey=38 hikey=38 pitch_keycenter=38 transpose=0 tune=0 volume=0.00 loop_mode=loop_continuous "
        "loop_type=alternate loop_start=10 loop_end=99 sample=s02 pong.wav\n",
        "<region> lokey=39 hikey=39 pitch_keycenter=39 transpose=0 tune=0 volume=0.00 loop_mode=loop_sustain "
        "loop_type=forward loop_start=20 loop_end=29 sample=s03 held.wav\n",
    };
    for (const std::string& region : regions) EXPECT_TRUE(contains(sfz, region)) << region << "\n" << sfz;
    EXPECT_TRUE(contains(sfz, "No instrument keymap")) << sfz;
    // Each file it names is the sample's WAV file, its loops kept.
    for (const char* file : {"s00 pl.wav", "s01 fwd.wav", "s02 pong.wav", "s03 held.wav"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(scratch.exists(std::string("out/") + file));
        Bytes wav = scratch.read(std::string("out/") + file);
        EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
        EXPECT_TRUE(contains(std::string(wav.begin(), wav.end()), "INFO"));
    }
    EXPECT_TRUE(contains(r.err, "4 samples, ")) << r.err;

    // A second module of the same name gets a bank of its own.
    scratch.write("in2/Bank Tune.it", write_it(it));
    ProcessResult two = rip({"-f", "sfz", "-o", "two", "in/Bank Tune.it", "in2/Bank Tune.it"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_TRUE(scratch.exists("two/Bank_Tun.sfz"));
    EXPECT_TRUE(scratch.exists("two/Bank_T~1.sfz")) << two.err;
}

}  // namespace

namespace {

uint32_t u32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A type 0 MIDI file that plays middle C for half a second on each of
// `presets` programs in turn, a second apart, at 120 beats a minute and 96
// ticks a beat.
Bytes midi_of_each_preset(int presets) {
    Bytes track;
    auto delta = [&](uint32_t ticks) {
        uint8_t bytes[4];
        int n = 0;
        bytes[n++] = uint8_t(ticks & 0x7F);
        while ((ticks >>= 7) != 0) bytes[n++] = uint8_t(0x80 | (ticks & 0x7F));
        while (n > 0) track.push_back(bytes[--n]);
    };
    for (int p = 0; p < presets; ++p) {
        delta(p == 0 ? 0 : 96);
        track.insert(track.end(), {0xC0, uint8_t(p)});
        delta(0);
        track.insert(track.end(), {0x90, 60, 100});
        delta(96);
        track.insert(track.end(), {0x80, 60, 0});
    }
    delta(96);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const uint32_t size = uint32_t(track.size());
    file.insert(file.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// -f sf2: a SoundFont of the module whose headers say what each sample
// is, and which fluidsynth plays, a note of each preset.
TEST_F(RipCli, SoundFontHoldsEverySampleAndFluidsynthPlaysThem) {
    struct Case {
        const char* name;
        bool sixteen_bit, stereo;
        size_t frames;
        bool looping, ping_pong;
        uint32_t loop_start, loop_end;  // frames
        uint32_t c5;
        // The header: frames of data, loop start and end (the frame after).
        uint32_t data_frames, header_loop_start, header_loop_end;
    };
    const Case cases[] = {
        {"plain", false, false, 3000, false, false, 0, 0, 8363, 3000, 0, 0},
        {"long loop", true, false, 4000, true, false, 1000, 4000, 22050, 4000, 1000, 4000},
        // 10 frames of ping-pong: 18 a cycle, two cycles for 32.
        {"short pong", false, false, 3000, true, true, 100, 110, 16000, 136, 100, 136},
        {"stereo", true, true, 2000, true, false, 500, 2000, 11025, 2000, 500, 2000},
    };
    ItModuleSpec it;
    for (const Case& c : cases) {
        ItSampleSpec s;
        s.name = c.name;
        s.sixteen_bit = c.sixteen_bit;
        s.stereo = c.stereo;
        for (size_t i = 0; i < c.frames; ++i) {
            const double wave = std::sin(double(i) * 0.2) * (c.sixteen_bit ? 20000 : 100);
            s.left.push_back(int16_t(wave));
            if (c.stereo) s.right.push_back(int16_t(wave / 2));
        }
        s.looping = c.looping;
        s.ping_pong = c.ping_pong;
        s.loop_start = c.loop_start;
        s.loop_end = c.loop_end;
        s.c5_speed = c.c5;
        it.samples.push_back(s);
    }
    scratch.write("in/FONT.IT", write_it(it));
    ProcessResult r = rip({"-f", "sf2", "-o", "out", "in/FONT.IT"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "4 samples, ")) << r.err;
    const Bytes font = scratch.read("out/FONT.SF2");
    ASSERT_GT(font.size(), 12u);
    EXPECT_EQ(std::string(font.begin(), font.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(font, 4), font.size() - 8);
    EXPECT_EQ(std::string(font.begin() + 8, font.begin() + 12), "sfbk");

    // The sample headers, read back.
    const std::string text(font.begin(), font.end());
    const size_t shdr = text.find("shdr");
    ASSERT_NE(shdr, std::string::npos);
    const size_t smpl = text.find("smpl");
    ASSERT_NE(smpl, std::string::npos);
    const size_t data = smpl + 8;
    EXPECT_EQ(u32_at(font, shdr + 4), 46u * 6);  // five headers (stereo takes two) and the last
    size_t header = shdr + 8;
    for (const Case& c : cases) {
        for (int channel = 0; channel < (c.stereo ? 2 : 1); ++channel) {
            SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(channel));
            const uint32_t start = u32_at(font, header + 20), end = u32_at(font, header + 24);
            EXPECT_EQ(end - start, c.data_frames);
            EXPECT_EQ(u32_at(font, header + 36), c.c5);  // rate
            EXPECT_EQ(font[header + 40], 60);            // original pitch
            EXPECT_EQ(font[header + 41], 0);             // pitch correction
            if (c.looping) {
                EXPECT_EQ(u32_at(font, header + 28) - start, c.header_loop_start);
                EXPECT_EQ(u32_at(font, header + 32) - start, c.header_loop_end);
            }
            const uint16_t type = uint16_t(font[header + 44] | font[header + 45] << 8);
            EXPECT_EQ(type, c.stereo ? (channel == 0 ? 4 : 2) : 1);
            // The 46 zero frames after the data.
            for (uint32_t f = end; f < end + 46; ++f) {
                ASSERT_EQ(font[data + 2 * f], 0);
                ASSERT_EQ(font[data + 2 * f + 1], 0);
            }
            // The first frame as the module holds it, widened to 16 bits.
            const int16_t first = int16_t(font[data + 2 * start] | font[data + 2 * start + 1] << 8);
            const int16_t second = int16_t(font[data + 2 * start + 2] | font[data + 2 * start + 3] << 8);
            const double wave = std::sin(0.2) * (c.sixteen_bit ? 20000 : 100);
            const int expected = c.sixteen_bit ? int(int16_t(channel == 0 ? wave : wave / 2)) : int(int8_t(wave)) * 256;
            EXPECT_EQ(first, 0);
            EXPECT_EQ(second, expected);
            header += 46;
        }
    }
    EXPECT_EQ(std::string(font.begin() + long(header), font.begin() + long(header) + 3), "EOS");

    if (!program_available("fluidsynth")) GTEST_SKIP() << "fluidsynth is not installed";
    scratch.write("notes.mid", midi_of_each_preset(4));
    ProcessResult render = run_program(
        "fluidsynth", {"-ni", "-q", "-g", "1", "-r", "22050", "-F", "played.wav", "out/FONT.SF2", "notes.mid"},
        scratch.path());
    ASSERT_EQ(render.status, 0) << render.err;
    const Bytes played = scratch.read("played.wav");
    ASSERT_GT(played.size(), 44u);
    // Each second holds one note: each preset sounds.
    const size_t frame = 4;  // 16-bit stereo
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE("preset " + std::to_string(p));
        int loudest = 0;
        for (size_t f = size_t(p) * 22050 + 500; f < size_t(p) * 22050 + 8000; ++f) {
            const size_t at = 44 + f * frame;
            if (at + 2 > played.size()) break;
            loudest = std::max(loudest, std::abs(int(int16_t(played[at] | played[at + 1] << 8))));
        }
        EXPECT_GT(loudest, 500);
    }
}

}  // namespace

namespace {

// --unroll: a 200 Hz sine at 10,000 Hz whose loop is played out for half
// a second: forward, it goes on as a sine of the same pitch; ping-pong,
// forward and back; and the files hold no loop.
TEST_F(RipCli, UnrollPlaysTheLoopOut) {
    if (!program_available("sox") || !program_available("metaflac")) GTEST_SKIP() << "sox or flac is not installed";
    auto sine = [](size_t i) { return int16_t(std::lround(10000.0 * std::sin(6.283185307179586 * double(i) / 50.0))); };
    ItModuleSpec it;
    for (bool pong : {false, true}) {
        ItSampleSpec s;
        s.name = pong ? "pong" : "forward";
        s.sixteen_bit = true;
        for (size_t i = 0; i < 300; ++i) s.left.push_back(sine(i));
        s.looping = true;
        s.ping_pong = pong;
        s.loop_start = pong ? 100 : 0;
        s.loop_end = 200;  // the 100 frames after it are never played
        s.c5_speed = 10000;
        it.samples.push_back(s);
    }
    scratch.write("in/UNROLL.IT", write_it(it));
    ASSERT_EQ(rip({"-q", "--unroll", "0.5", "-o", "wav", "--name", "U{index}{ext}", "in/UNROLL.IT"}).status, 0);
    ASSERT_EQ(rip({"-q", "--unroll", "0.5", "-f", "flac", "-o", "flac", "--name", "U{index}{ext}", "in/UNROLL.IT"}).status,
              0);
    struct Case {
        const char* wav;
        const char* flac;
        size_t frames;
    };
    // Forward: 200-frame cycles from frame 0; ping-pong: 100 frames, then
    // cycles of 198 from frame 100.
    const Case cases[] = {{"U00.WAV", "U00.FLAC", 5000}, {"U01.WAV", "U01.FLAC", 100 + 25 * 198}};
    for (size_t k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.wav);
        ProcessResult raw = run_program("sox", {c.wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"},
                                        scratch.at("wav"));
        ASSERT_EQ(raw.status, 0) << raw.err;
        ASSERT_EQ(raw.out.size(), 2 * c.frames);
        auto value = [&](size_t i) {
            return int16_t(uint8_t(raw.out[2 * i]) | uint8_t(raw.out[2 * i + 1]) << 8);
        };
        for (size_t i = 0; i < c.frames; ++i) {
            size_t from = i;
            if (k == 0) {
                from = i % 200;
            } else if (i >= 100) {
                const size_t j = (i - 100) % 198;
                from = j < 100 ? 100 + j : 199 - (j - 99);
            }
            ASSERT_EQ(value(i), sine(from)) << i;
        }
        if (k == 0) {
            // 200 Hz for half a second: 100 periods, which rise through
            // zero 99 times after the first frame.
            int rises = 0;
            for (size_t i = 1; i < c.frames; ++i) rises += value(i - 1) < 0 && value(i) >= 0 ? 1 : 0;
            EXPECT_EQ(rises, 99);
        }
        const Bytes wav = scratch.read("wav/" + std::string(c.wav));
        EXPECT_FALSE(contains(std::string(wav.begin(), wav.end()), "smpl"));
        EXPECT_EQ(u32_at(wav, 4), wav.size() - 8);
        ProcessResult tags =
            run_program("metaflac", {"--show-total-samples", "--show-tag=LOOPSTART", c.flac}, scratch.at("flac"));
        EXPECT_EQ(tags.out, std::to_string(c.frames) + "\n");
    }
    EXPECT_EQ(rip({"--unroll", "0", "in/UNROLL.IT"}).status, 2);
    EXPECT_EQ(rip({"--unroll", "1", "-f", "raw", "in/UNROLL.IT"}).status, 2);
}

}  // namespace
