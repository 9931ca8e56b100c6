// Whole collections: folders and archives of many modules ripped by
// several workers at once, duplicate samples, names from templates and the
// JSON-lines stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "rip/json_reader.h"
#include "rip/rip_process.h"

namespace {

using Words = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes ramp(size_t length, uint8_t step, uint8_t start = 0) {
    Bytes bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(uint8_t(start + i * step));
    return bytes;
}

Bytes flipped(Bytes bytes) {
    for (uint8_t& b : bytes) b ^= 0x80;
    return bytes;
}

SampleSpec sample(const std::string& name, const std::string& file_name, Bytes data) {
    SampleSpec s;
    s.name = name;
    s.file_name = file_name;
    s.data = std::move(data);
    return s;
}

bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A collection with what real ones hold: the same sample in several
// modules (signed in one, unsigned in another), other samples under one
// name, names that must not become paths, files that are no modules, a
// module cut short, an archive of modules and a damaged one, the
// demo-sized modules of every format, and modules whose own folders would
// meet: one name for two, a name like a taken folder's second ("-2"), and
// a real folder where an archive's modules go.
void write_collection(const ScratchFolder& s) {
    const Bytes shared = ramp(300, 3);
    ModuleSpec a;
    a.samples = {sample("shared", "", shared), sample("lead", "", ramp(77, 7))};
    s.write("in/A.MOD", write_mod(a));

    ModuleSpec b;  // unsigned: the same sample as A's first once saved
    b.samples = {sample("shared again", "SAME.SMP", flipped(shared)), sample("other", "SAME.SMP", ramp(90, 5))};
    s.write("in/B.S3M", write_s3m(b));

    ModuleSpec c;
    c.samples = {sample("../../EVIL", "EVIL.SMP", ramp(40, 1)), sample("bell\x07\x1b[2J", "BELL.SMP", ramp(41, 2)),
                 sample("lead copy", "LEADCOPY.SMP", ramp(77, 7)), sample("mine", "SAME.SMP", ramp(60, 9))};
    c.s3m_signed = true;
    s.write("in/C.S3M", write_s3m(c));

    s.write("in/notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    Bytes cut = write_s3m(b);
    cut.resize(cut.size() - 50);
    s.write("in/CUT.S3M", cut);
    s.write("in/A_MOD", write_mod(a));
    s.write("in/A_MOD-2", write_s3m(b));
    s.write("in/songs_zip/Z.MOD", write_mod(a));

    const auto& writers = all_module_writers();
    for (size_t i = 0; i < writers.size(); ++i) {
        ModuleSpec demo;
        demo.samples = {sample("demo " + std::to_string(i), "DEMO.SMP", ramp(128 + i, uint8_t(i + 1))),
                        sample("shared", "SHARED.SMP", i % 2 == 0 ? shared : flipped(shared))};
        demo.s3m_signed = true;
        s.write("in/sub/DEMO" + std::to_string(i) + writers[i].extension, writers[i].write(demo));
    }

    // An archive: a module of its own, a copy of A and a folder inside.
    s.write("stage/X.MOD", write_mod(a));
    s.write("stage/deep/Y.S3M", write_s3m(c));
    ASSERT_TRUE(run_shell("bsdtar --format zip -cf " + quoted(s.at("in/songs.zip")) + " -C " + quoted(s.at("stage")) +
                          " X.MOD deep"));
    Bytes zip = s.read("in/songs.zip");
    zip.resize(zip.size() / 2);
    s.write("in/broken.zip", zip);
}

struct RipRun {
    ProcessResult result;
    std::vector<std::string> files;
    std::vector<Bytes> contents;
};

RipRun rip_in(const ScratchFolder& s, const Words& args) {
    RipRun run;
    run.result = run_rip(args, s.path());
    run.files = s.files_below("out");
    for (const std::string& file : run.files) run.contents.push_back(s.read("out/" + file));
    return run;
}

struct ParallelCase {
    const char* title;
    Words options;
    bool earlier_output = false;  // out/ holds some modules' folders from before
};

// What an earlier run may have left: a module's folder with a file and a
// link to the module itself (which its sample of that name must not
// replace), one with links to a module read before it (which must stay) and
// to one read after it (which a sample replaces), one with earlier samples
// only, and an archive's folder.
void write_earlier_output(const ScratchFolder& s) {
    s.write("out/B_S3M/SAME.SMP", Bytes(7, 'e'));
    s.write("out/B_S3M/OLD.SMP", Bytes(9, 'e'));
    s.write("out/A_MOD/A00", Bytes(5, 'e'));
    ASSERT_EQ(::symlink("../../in/A.MOD", s.at("out/A_MOD/A01").c_str()), 0);
    std::filesystem::create_directories(s.at("out/C_S3M"));
    ASSERT_EQ(::symlink("../../in/B.S3M", s.at("out/C_S3M/SAME.SMP").c_str()), 0);
    ASSERT_EQ(::symlink("../../in/CUT.S3M", s.at("out/C_S3M/BELL.SMP").c_str()), 0);
    std::filesystem::create_directories(s.at("out/songs_zip"));
}

class ParallelRuns : public ::testing::TestWithParam<ParallelCase> {};

// Several workers give the run of one, byte for byte: files, listing,
// messages and status.
TEST_P(ParallelRuns, EqualTheSerialRun) {
    ScratchFolder serial_folder, parallel_folder;
    write_collection(serial_folder);
    write_collection(parallel_folder);
    if (GetParam().earlier_output) {
        write_earlier_output(serial_folder);
        write_earlier_output(parallel_folder);
    }
    Words args = GetParam().options;
    args.insert(args.end(), {"-o", "out", "-r", "in"});
    Words serial_args = args;
    serial_args.insert(serial_args.begin(), "-j1");
    Words parallel_args = args;
    parallel_args.insert(parallel_args.begin(), {"-j", "5"});
    RipRun serial = rip_in(serial_folder, serial_args);
    RipRun parallel = rip_in(parallel_folder, parallel_args);

    EXPECT_EQ(parallel.result.status, serial.result.status);
    EXPECT_EQ(parallel.result.out, serial.result.out);
    EXPECT_EQ(parallel.result.err, serial.result.err);
    EXPECT_EQ(parallel.files, serial.files);
    EXPECT_TRUE(parallel.contents == serial.contents);
    // The collection's faults are all reported, and the run goes on past them.
    EXPECT_EQ(serial.result.status, 1) << serial.result.err;
    EXPECT_TRUE(contains(serial.result.err, "in/broken.zip")) << serial.result.err;
    // Names from the modules never lead out of the output folder.
    for (const std::string& file : serial_folder.files_below(".")) {
        EXPECT_TRUE(file.rfind("in/", 0) == 0 || file.rfind("stage/", 0) == 0 || file.rfind("out/", 0) == 0) << file;
    }
    if (GetParam().options.empty()) {
        EXPECT_TRUE(contains(serial.result.err, "in/CUT.S3M: sample 1: Sample 1 needs")) << serial.result.err;
        EXPECT_FALSE(serial.files.empty());
    }
    if (GetParam().earlier_output && GetParam().options == Words{"--folder-per-module"}) {
        EXPECT_TRUE(contains(serial.result.err, "out/C_S3M/SAME.SMP is a module of this run")) << serial.result.err;
        EXPECT_FALSE(contains(serial.result.err, "out/C_S3M/BELL.SMP is a module of this run")) << serial.result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelRuns,
    ::testing::Values(ParallelCase{"flat", {}}, ParallelCase{"folder_per_module", {"--folder-per-module"}},
                      ParallelCase{"folder_per_module_over_earlier_output", {"--folder-per-module"}, true},
                      ParallelCase{"no_clobber_over_earlier_output", {"--folder-per-module", "--no-clobber"}, true},
                      ParallelCase{"dedupe", {"--dedupe", "-f", "raw"}},
                      ParallelCase{"template", {"--name", "{module}{index}{ext}"}},
                      ParallelCase{"hostile_template", {"--name", "{name}", "--folder-per-module"}},
                      ParallelCase{"no_clobber", {"--no-clobber", "--ext"}}, ParallelCase{"list", {"--list"}},
                      ParallelCase{"json", {"--json"}}, ParallelCase{"json_lines", {"--json-lines"}}),
    [](const ::testing::TestParamInfo<ParallelCase>& info) { return std::string(info.param.title); });

struct ArchiveCase {
    const char* title;
    const char* name;     // the archive's file name
    const char* options;  // bsdtar's, to write it
};

class Archives : public ::testing::TestWithParam<ArchiveCase> {};

// An archive is ripped as a folder named after it, nested archives
// included, never unpacked to disk; a damaged copy is reported and the
// run goes on with the next path.
TEST_P(Archives, RipLikeFoldersAndSurviveDamage) {
    if (!program_available("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    const ArchiveCase& c = GetParam();
    ScratchFolder s;
    ModuleSpec good;
    good.samples = {sample("one", "", ramp(64, 3)), sample("two", "", ramp(34, 5))};
    ModuleSpec inner;
    inner.samples = {sample("inner", "INNER.SMP", ramp(50, 11))};
    s.write("stage/GOOD.MOD", write_mod(good));
    s.write("stage/docs/readme.txt", Bytes{'x'});
    s.write("nest/IN.S3M", write_s3m(inner));
    ASSERT_TRUE(run_shell("bsdtar --format zip -cf " + quoted(s.at("stage/NEST.ZIP")) + " -C " + quoted(s.at("nest")) +
                          " IN.S3M"));
    const std::string archive = s.at(std::string("in/") + c.name);
    std::filesystem::create_directories(s.at("in"));
    ASSERT_TRUE(run_shell(std::string("bsdtar ") + c.options + " -cf " + quoted(archive) + " -C " +
                          quoted(s.at("stage")) + " GOOD.MOD docs NEST.ZIP"));
    Bytes damaged = s.read(std::string("in/") + c.name);
    damaged.resize(damaged.size() * 2 / 3);
    s.write("in/damaged", damaged);
    s.write("in/LAST.MOD", write_mod(good));

    std::string folder = c.name;  // every dot made '_', as for a module's folder
    for (char& ch : folder) ch = ch == '.' ? '_' : ch;
    ProcessResult listed = run_rip({"--list", std::string("in/") + c.name}, s.path());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.out, std::string("in/") + c.name + "/GOOD.MOD: MOD, 31 samples")) << listed.out;
    EXPECT_TRUE(contains(listed.out, std::string("in/") + c.name + "/NEST.ZIP/IN.S3M: S3M, 1 sample")) << listed.out;

    ProcessResult ripped =
        run_rip({"-f", "raw", "--signed", "--folder-per-module", "-o", "out", std::string("in/") + c.name, "in/damaged",
                 "in/LAST.MOD"},
                s.path());
    EXPECT_EQ(ripped.status, 1) << ripped.err;
    EXPECT_TRUE(contains(ripped.err, "wavepick-rip: in/damaged")) << ripped.err;
    EXPECT_EQ(s.read("out/" + folder + "/GOOD_MOD/GOOD00"), ramp(64, 3));
    EXPECT_EQ(s.read("out/" + folder + "/GOOD_MOD/GOOD01"), ramp(34, 5));
    EXPECT_EQ(s.read("out/" + folder + "/NEST.ZIP/IN_S3M/INNER.SMP"), flipped(ramp(50, 11)));
    EXPECT_EQ(s.read("out/LAST_MOD/LAST00"), ramp(64, 3));  // the run went on
    // Nothing of the archive reached the disk but the samples.
    for (const std::string& file : s.files_below("out")) EXPECT_FALSE(contains(file, "readme")) << file;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Archives,
                         ::testing::Values(ArchiveCase{"zip", "set.zip", "--format zip"},
                                           ArchiveCase{"seven_zip", "set.7z", "--format 7zip"},
                                           ArchiveCase{"tar", "set.tar", "--format ustar"},
                                           ArchiveCase{"tar_gz", "set.tar.gz", "-z"},
                                           ArchiveCase{"tar_bz2", "set.tar.bz2", "-j"},
                                           ArchiveCase{"tar_xz", "set.tar.xz", "-J"}),
                         [](const ::testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.title); });

// A module kept gzipped on its own is ripped under the name inside.
TEST(ArchivesAlone, GzipOfOneModule) {
    if (!program_available("gzip")) GTEST_SKIP() << "gzip is not installed";
    ScratchFolder s;
    ModuleSpec good;
    good.samples = {sample("one", "", ramp(64, 3))};
    s.write("SONG.MOD", write_mod(good));
    ASSERT_TRUE(run_shell("gzip -n " + quoted(s.at("SONG.MOD"))));
    ProcessResult ripped = run_rip({"-f", "raw", "--signed", "-o", "out", "SONG.MOD.gz"}, s.path());
    EXPECT_EQ(ripped.status, 0) << ripped.err;
    EXPECT_EQ(s.read("out/SONG00"), ramp(64, 3));
}

// A MOD with no title whose first seventeen sample slots are all zeros (as
// some trackers leave unused ones) begins with a block of zeros, which
// also reads as an empty tar: inside an archive it is still a module.
TEST(ArchivesAlone, AModuleBeginningWithZerosIsAModule) {
    ScratchFolder s;
    ModuleSpec zeros;
    zeros.title = "";
    SampleSpec unused;
    unused.volume = 0;
    unused.looping = true;  // a loop of no length: a repeat field of zero
    zeros.samples.assign(17, unused);
    zeros.samples.push_back(sample("late", "", ramp(50, 5)));
    Bytes bytes = write_mod(zeros);
    ASSERT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 512, [](uint8_t b) { return b == 0; }));
    s.write("stage/ZEROS.MOD", bytes);
    ASSERT_TRUE(run_shell("bsdtar --format zip -cf " + quoted(s.at("set.zip")) + " -C " + quoted(s.at("stage")) +
                          " ZEROS.MOD"));
    ProcessResult ripped = run_rip({"-f", "raw", "--signed", "-o", "out", "set.zip"}, s.path());
    EXPECT_EQ(ripped.status, 0) << ripped.err;
    EXPECT_TRUE(contains(ripped.err, "1 module, 1 sample")) << ripped.err;
    EXPECT_EQ(s.read("out/ZEROS17"), ramp(50, 5));
}

struct DedupeCase {
    const char* title;
    std::vector<SampleSpec> first;   // a MOD: signed data
    std::vector<SampleSpec> second;  // an unsigned S3M
    std::vector<std::string> files;  // what out/ holds afterwards
    int duplicates;
};

class Dedupe : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(Dedupe, SavesEachDistinctSampleOnce) {
    const DedupeCase& c = GetParam();
    ScratchFolder s;
    ModuleSpec first;
    first.samples = c.first;
    ModuleSpec second;
    second.samples = c.second;
    s.write("in/A.MOD", write_mod(first));
    s.write("in/B.S3M", write_s3m(second));
    ProcessResult run = run_rip({"--dedupe", "-f", "raw", "-o", "out", "in/A.MOD", "in/B.S3M"}, s.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(s.files_below("out"), c.files);
    const std::string note = "the same as sample 0 of in/A.MOD, saved as out/A00";
    EXPECT_EQ(contains(run.err, note), c.duplicates > 0) << run.err;
    if (c.duplicates > 0) {
        EXPECT_TRUE(contains(run.err, std::to_string(c.duplicates) + (c.duplicates == 1 ? " duplicate" : " duplicates") +
                                          " not saved again"))
            << run.err;
    }
    // Without --dedupe every sample is saved.
    ProcessResult all = run_rip({"-f", "raw", "-o", "all", "in/A.MOD", "in/B.S3M"}, s.path());
    EXPECT_EQ(s.files_below("all").size(), c.first.size() + c.second.size());
}

const Bytes DATA = ramp(200, 3);

INSTANTIATE_TEST_SUITE_P(
    Cases, Dedupe,
    ::testing::Values(
        // Signed in one, unsigned in the other: they save alike.
        DedupeCase{"same_bytes_other_name", {sample("a", "", DATA)}, {sample("b", "OTHER.SMP", flipped(DATA))},
                   {"A00"}, 1},
        DedupeCase{"same_name_other_bytes", {sample("a", "", DATA)}, {sample("b", "A00", DATA)}, {"A00", "A00~1"}, 0},
        // The same stored bytes are other samples when one is signed and
        // the other not.
        DedupeCase{"stored_alike_saved_apart", {sample("a", "", DATA)}, {sample("b", "B.SMP", DATA)}, {"A00", "B.SMP"},
                   0},
        DedupeCase{"twice_in_the_second", {sample("a", "", DATA)},
                   {sample("b", "B.SMP", flipped(DATA)), sample("c", "C.SMP", flipped(DATA))}, {"A00"}, 2}),
    [](const ::testing::TestParamInfo<DedupeCase>& info) { return std::string(info.param.title); });

struct TemplateCase {
    const char* title;
    Words options;
    std::string sample_name;
    std::vector<std::string> files;  // in out/
    const char* message;             // a part of standard error, or ""
};

class Templates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, NameTheFilesSafely) {
    const TemplateCase& c = GetParam();
    ScratchFolder s;
    ModuleSpec layout;
    layout.samples = {sample(c.sample_name, "STORED.SMP", ramp(20, 3))};
    s.write("in/Tune.S3M", write_s3m(layout));
    Words args = c.options;
    args.insert(args.end(), {"-o", "out", "in/Tune.S3M"});
    ProcessResult run = run_rip(args, s.path());
    EXPECT_EQ(s.files_below("out"), c.files) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.status, std::string(c.message).empty() ? 0 : 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Templates,
    ::testing::Values(
        TemplateCase{"default_is_the_stored_name", {}, "kick", {"STORED.SMP"}, ""},
        TemplateCase{"file_name_field", {"--name", "{file_name}"}, "kick", {"STORED.SMP"}, ""},
        TemplateCase{"module_index_ext", {"--name", "{module}-{index}{ext}"}, "kick", {"Tune-00.WAV"}, ""},
        TemplateCase{"separator_in_name", {"--name", "{name}"}, "a/b\\c", {"a_b_c"}, ""},
        TemplateCase{"control_code_in_name", {"--name", "x{name}"}, "b\x1b[2Jc", {"xb_[2Jc"}, ""},
        TemplateCase{"long_result_keeps_extension", {"--name", "{module}{module}{module}{ext}"}, "kick", {"TuneTune.WAV"}, ""},
        TemplateCase{"with_ext_option", {"--name", "{name}", "--ext"}, "kick", {"kick.wav"}, ""},
        TemplateCase{"dot_dot_is_refused", {"--name", "{name}"}, "..", {}, "would leave the output folder"},
        // A dot of a sample's name is part of the name: --ext adds the
        // format's extension after it, and a long name is cut as text.
        TemplateCase{"dot_in_name_is_no_extension", {"--name", "{name}", "--ext"}, "kick.dr", {"kick.dr.wav"}, ""},
        TemplateCase{"dot_in_long_name_is_cut_as_text", {"--name", "{name}"}, "sample.one.two", {"sample.one.t"}, ""},
        TemplateCase{"template_dot_is_the_extension", {"--name", "{name}.smp"}, "big.kick.drum", {"big.kick.smp"}, ""}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.title); });

TEST(TemplatesRefused, AreUsageErrors) {
    ScratchFolder s;
    for (const char* bad : {"{bogus}", "a/{index}", "{index", "x}", ""}) {
        ProcessResult run = run_rip({"--name", bad, "in"}, s.path());
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_TRUE(contains(run.err, "--name")) << bad << ": " << run.err;
    }
}

// The JSON lines reach a reader one module at a time, each a whole
// document that a real JSON parser takes, with the samples' hashes.
TEST(JsonLines, ARealParserReadsThemAsTheyCome) {
    if (!program_available("python3")) GTEST_SKIP() << "python3 is not installed";
    ScratchFolder s;
    write_collection(s);
    const std::string reader =
        "import json, sys\n"
        "count = 0\n"
        "for line in sys.stdin:\n"
        "    module = json.loads(line)\n"
        "    assert isinstance(module['module'], str)\n"
        "    for sample in module['samples']:\n"
        "        h = sample['content_hash']\n"
        "        assert h is None or (len(h) == 32 and int(h, 16) >= 0)\n"
        "    count += 1\n"
        "print(count)\n";
    s.write("reader.py", Bytes(reader.begin(), reader.end()));
    ProcessResult run = run_program(
        "bash", {"-c", std::string("set -o pipefail; ") + WAVEPICK_RIP_BINARY + " -q --json-lines -r in | python3 reader.py"},
        s.path());
    // broken.zip fails, so the ripper's status is 1; the reader took every line.
    EXPECT_EQ(run.status, 1) << run.err;
    ProcessResult listed = run_rip({"-q", "--json-lines", "-r", "in"}, s.path());
    size_t lines = 0;
    for (char ch : listed.out) lines += ch == '\n' ? 1 : 0;
    EXPECT_GT(lines, 10u);
    EXPECT_EQ(run.out, std::to_string(lines) + "\n") << run.err;
    // Equal samples hash alike whatever form their modules store them in.
    ProcessResult table = run_rip({"--list", "in/A.MOD", "in/B.S3M"}, s.path());
    std::vector<std::string> hashes;
    for (size_t at = 0; (at = table.out.find("shared", at)) != std::string::npos; ++at) {
        size_t end = table.out.find('\n', at);
        hashes.push_back(table.out.substr(end - 32, 32));
    }
    ASSERT_EQ(hashes.size(), 2u) << table.out;
    EXPECT_EQ(hashes[0], hashes[1]);
}


// Samples whose bytes the reader decodes into memory (IT compressed, 16-bit,
// unsigned, stereo) hash as their raw signed save, like samples read
// straight from the module file.
TEST(ContentHashes, DecodedSamplesHashAsTheirRawSignedSave) {
    if (!program_available("xxhsum")) GTEST_SKIP() << "xxhsum is not installed";
    ScratchFolder s;
    ItModuleSpec it;
    auto wave = [](size_t count, int step) {
        std::vector<int16_t> values(count);
        for (size_t i = 0; i < count; ++i) values[i] = int16_t((int(i) * step) % 20000 - 10000);
        return values;
    };
    ItSampleSpec plain8;
    plain8.name = "plain";
    plain8.file_name = "P8.SMP";
    plain8.left = wave(300, 7);
    for (int16_t& v : plain8.left) v = int16_t(v / 100);
    ItSampleSpec packed16;
    packed16.name = "packed";
    packed16.file_name = "P16.SMP";
    packed16.sixteen_bit = true;
    packed16.compression = IT_COMPRESSED_215;
    packed16.left = wave(5000, 13);
    ItSampleSpec unsigned8;
    unsigned8.name = "unsigned";
    unsigned8.file_name = "U8.SMP";
    unsigned8.is_signed = false;
    unsigned8.compression = IT_COMPRESSED_214;
    unsigned8.left = wave(700, 3);
    for (int16_t& v : unsigned8.left) v = int16_t(v / 100);
    ItSampleSpec stereo16;
    stereo16.name = "stereo";
    stereo16.file_name = "S16.SMP";
    stereo16.sixteen_bit = true;
    stereo16.stereo = true;
    stereo16.left = wave(400, 11);
    stereo16.right = wave(400, 17);
    it.samples = {plain8, packed16, unsigned8, stereo16};
    s.write("SONG.IT", write_it(it));

    ProcessResult listed = run_rip({"--json", "-q", "SONG.IT"}, s.path());
    ASSERT_EQ(listed.status, 0) << listed.err;
    ProcessResult ripped = run_rip({"-f", "raw", "--signed", "-q", "-o", "out", "SONG.IT"}, s.path());
    ASSERT_EQ(ripped.status, 0) << ripped.err;
    const JsonValue samples = read_json(listed.out)[0]["samples"];
    ASSERT_EQ(samples.items.size(), 4u);
    for (const JsonValue& sample : samples.items) {
        const std::string saved = s.at("out/" + sample["file_name"].text);
        FILE* pipe = popen(("xxhsum -H2 " + quoted(saved)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[512] = {};
        std::string printed = std::fgets(line, sizeof line, pipe) ? line : "";
        pclose(pipe);
        EXPECT_EQ(sample["content_hash"].text, printed.substr(0, printed.find(' '))) << sample["file_name"].text;
    }
}

// The ripper's child processes that hold `path` open.
std::vector<pid_t> children_holding(pid_t parent, const std::string& path) {
    std::vector<pid_t> found;
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    for (pid_t child = 0; list >> child;) {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
            std::error_code unread;
            if (std::filesystem::read_symlink(fd.path(), unread) == path) found.push_back(child);
        }
    }
    return found;
}

// A worker that dies while it rips one path costs only that path: the run
// reports it as failed and the other workers rip the rest. The path is a
// gzip file of 128 MiB of lines of "y", which keeps its worker inflating it long
// enough to be found holding it and killed. With a folder for each module,
// a worker holds the paths after the one at work too; those it never began
// go to the other worker.
class Workers : public ::testing::TestWithParam<bool> {};

TEST_P(Workers, ALostWorkerCostsOnlyItsPath) {
    const bool folder_per_module = GetParam();
    ScratchFolder s;
    Words paths;
    for (int i = 0; i < 6; ++i) {
        ModuleSpec layout;
        layout.samples = {sample("s", "", ramp(100 + 2 * size_t(i), uint8_t(i + 1)))};
        const std::string name = "in/M" + std::to_string(i) + ".MOD";
        s.write(name, write_mod(layout));
        paths.push_back(name);
        if (i == 1) paths.push_back("in/LINES.gz");
    }
    ASSERT_TRUE(run_shell("yes | head -c 134217728 | gzip -1 > " + quoted(s.at("in/LINES.gz"))));

    const std::string out_path = s.path() + ".out", err_path = s.path() + ".err";
    const pid_t ripper = ::fork();
    if (ripper == 0) {
        if (::chdir(s.path().c_str()) != 0) ::_exit(127);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv = {const_cast<char*>(WAVEPICK_RIP_BINARY), const_cast<char*>("-j2"),
                                   const_cast<char*>("-f"), const_cast<char*>("raw"), const_cast<char*>("-o"),
                                   const_cast<char*>("out")};
        if (folder_per_module) argv.push_back(const_cast<char*>("--folder-per-module"));
        for (std::string& p : paths) argv.push_back(p.data());
        argv.push_back(nullptr);
        ::execv(WAVEPICK_RIP_BINARY, argv.data());
        ::_exit(127);
    }
    ASSERT_GT(ripper, 0);
    std::vector<pid_t> stuck;
    for (int tries = 0; tries < 10000 && stuck.empty(); ++tries) {
        stuck = children_holding(ripper, s.at("in/LINES.gz"));
        if (stuck.empty()) ::usleep(1000);
    }
    if (!stuck.empty()) ::kill(stuck.front(), SIGKILL);
    int status = 0;
    if (stuck.empty()) ::kill(ripper, SIGKILL);  // no worker ever read it: fail, but never hang
    ASSERT_EQ(::waitpid(ripper, &status, 0), ripper);
    ASSERT_EQ(stuck.size(), 1u);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::string err = read_whole_file(err_path);
    EXPECT_TRUE(contains(err, "wavepick-rip: in/LINES.gz: the worker ripping it ended with SIGKILL\n")) << err;
    EXPECT_TRUE(contains(err, "6 modules, 6 samples")) << err;
    EXPECT_TRUE(contains(err, "1 failure")) << err;
    for (int i = 0; i < 6; ++i) {
        // A MOD's first sample is saved under the module's name and its
        // index, unsigned as raw files are by default.
        const std::string module = "M" + std::to_string(i);
        const std::string folder = folder_per_module ? "out/" + module + "_MOD/" : "out/";
        EXPECT_EQ(s.read(folder + module + "00"), flipped(ramp(100 + 2 * size_t(i), uint8_t(i + 1)))) << i;
    }
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Workers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "folder_per_module" : "flat");
                         });

}  // namespace
