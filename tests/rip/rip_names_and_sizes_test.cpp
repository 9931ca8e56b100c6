// What the ripper does with names that meet in one run, with lengths the
// module cannot hold, with modules past 2 GiB and with a folder that takes
// no files; and that its text stays printable.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/hostile_folders.h"
#include "fixtures/mended_layouts.h"
#include "fixtures/module_writers.h"
#include "rip/json_reader.h"
#include "rip/rip_process.h"

namespace {

using Files = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes filled(size_t length, uint8_t value) { return Bytes(length, value); }

SampleSpec named_sample(const std::string& file_name, Bytes data) {
    SampleSpec s;
    s.name = file_name;
    s.file_name = file_name;
    s.data = std::move(data);
    return s;
}

size_t count_lines_with(const std::string& text, const std::string& part) {
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
        start = end + 1;
    }
    return count;
}

class RipNames : public ::testing::Test {
protected:
    ProcessResult rip(const std::vector<std::string>& args) { return run_rip(args, scratch.path()); }
    ScratchFolder scratch;
};

// Two samples of one module store the same file name; a third stores one
// with blanks at its end, which DOS drops.
TEST_F(RipNames, SameStoredNameInOneModuleGetsANumberedName) {
    ModuleSpec layout;
    layout.samples = {named_sample("FC1.SMP", filled(30, 1)), named_sample("FC1.SMP", filled(40, 2)),
                      named_sample("GEIGE4.SMP  ", filled(50, 3)), named_sample("fc1.smp", filled(60, 4))};
    scratch.write("in/TWICE.S3M", write_s3m(layout));
    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/TWICE.S3M"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch.files_below("out"), (Files{"FC1.SMP", "FC1~1.SMP", "GEIGE4.SMP", "fc1~2.smp"}));
    EXPECT_EQ(scratch.read("out/FC1.SMP"), filled(30, 1));
    EXPECT_EQ(scratch.read("out/FC1~1.SMP"), filled(40, 2));
    EXPECT_EQ(scratch.read("out/GEIGE4.SMP"), filled(50, 3));
    EXPECT_EQ(scratch.read("out/fc1~2.smp"), filled(60, 4));
    EXPECT_TRUE(contains(r.err, "wavepick-rip: in/TWICE.S3M: warning: sample 1: out/FC1.SMP is taken by an earlier "
                                "sample of this run, saved as out/FC1~1.SMP\n"))
        << r.err;
    // A DOS file system tells no case apart.
    EXPECT_TRUE(contains(r.err, "sample 3: out/fc1.smp is taken by an earlier sample of this run, saved as "
                                "out/fc1~2.smp"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "1 module, 2 samples, 180 bytes, 0 failures, 2 saved under other names")) << r.err;
    // Every byte written counts, the renamed files' too. -q keeps the
    // warnings: those files are not where their names say.
    ProcessResult quiet = rip({"-q", "-f", "raw", "-o", "again", "in/TWICE.S3M"});
    EXPECT_EQ(count_lines_with(quiet.err, "warning: "), 2u) << quiet.err;
}

// Modules whose names share their first six characters give the same
// default names; the later module's samples are numbered instead.
TEST_F(RipNames, ModulesWithTheSameDefaultNamesNeverOverwriteEachOther) {
    ModuleSpec first, second;
    first.samples = {named_sample("", filled(20, 1)), named_sample("", filled(22, 2))};
    second.samples = {named_sample("", filled(24, 3)), named_sample("", filled(26, 4))};
    scratch.write("in/mysong1.mod", write_mod(first));
    scratch.write("in/mysong2.mod", write_mod(second));
    ProcessResult r = rip({"-f", "raw", "--signed", "-o", "out", "in/mysong1.mod", "in/mysong2.mod"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch.files_below("out"), (Files{"mysong00", "mysong01", "mysong~1", "mysong~2"}));
    EXPECT_EQ(scratch.read("out/mysong00"), filled(20, 1));
    EXPECT_EQ(scratch.read("out/mysong~1"), filled(24, 3));
    EXPECT_EQ(scratch.read("out/mysong~2"), filled(26, 4));
    EXPECT_EQ(count_lines_with(r.err, "warning: "), 2u) << r.err;
    EXPECT_TRUE(contains(r.err, "2 modules, 2 samples, 92 bytes, 0 failures, 2 saved under other names")) << r.err;

    // Another run into the same folder replaces its own files, as before.
    ProcessResult again = rip({"-q", "-f", "raw", "--signed", "-o", "out", "in/mysong1.mod"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
}

// A module that claims far more than it holds: nothing is written for
// the samples it does not hold, and each refusal says so in numbers.
TEST_F(RipNames, LengthsTheModuleDoesNotHoldAreRefusedBeforeAnythingIsWritten) {
    ModuleSpec layout;
    for (int i = 0; i < 99; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%d.SMP", i);
        layout.samples.push_back(named_sample(name, filled(16, 1)));
    }
    Bytes module = write_s3m(layout);
    std::vector<size_t> headers;
    for (size_t at = find_bytes(module, "SCRS"); at != SIZE_MAX; at = find_bytes(module, "SCRS", at + 1)) {
        headers.push_back(at);
    }
    ASSERT_EQ(headers.size(), 99u);
    for (size_t i = 1; i < headers.size(); ++i) put_le32(module, headers[i] - 60, 0xFFFFFFFF);
    scratch.write("in/CLAIMS.S3M", module);

    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/CLAIMS.S3M"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(scratch.files_below("out"), Files{"S0.SMP"});
    EXPECT_EQ(count_lines_with(r.err, "Sample "), 98u);
    const std::string size = std::to_string(module.size());
    EXPECT_TRUE(contains(r.err, "in/CLAIMS.S3M: sample 98: Sample 98 needs 4,294,967,295 bytes at offset ")) << r.err;
    EXPECT_TRUE(contains(r.err, "; the module ends at " + size.substr(0, size.size() - 3) + "," +
                                    size.substr(size.size() - 3) + "\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "1 module, 1 sample, 16 bytes, 98 failures")) << r.err;

    // The listing shows the lengths as stored; its total counts only what
    // the module holds: all of sample 0, and of each other sample the bytes
    // from its offset to the end of the file.
    ProcessResult json = rip({"--json", "-q", "in/CLAIMS.S3M"});
    ASSERT_EQ(json.status, 0) << json.err;
    JsonValue listed = read_json(json.out);
    ASSERT_EQ(listed[0]["samples"].items.size(), 99u);
    uint64_t held = 0;
    for (size_t i = 0; i < 99; ++i) {
        const JsonValue& sample = listed[0]["samples"][i];
        EXPECT_EQ(uint64_t(sample["length"].number), i == 0 ? 16u : 0xFFFFFFFFu);
        uint64_t offset = uint64_t(sample["file_offset"].number);
        held += i == 0 ? 16 : module.size() - offset;
    }
    ProcessResult list = rip({"--list", "in/CLAIMS.S3M"});
    EXPECT_TRUE(contains(list.out, "4294967295")) << list.out;
    EXPECT_TRUE(contains(list.err, "1 module, 99 samples, " + std::to_string(held) + " bytes, 0 failures (listed)"))
        << list.err;
}

TEST_F(RipNames, ModulesPastTwoGibibytesAreReadAndFromFourOnTooLarge) {
    // A module whose one sample lies at the very end of the file.
    const SampleSpec sample = named_sample("END.SMP", filled(1000, 0x42));
    auto stretch = [&](const std::string& name, uint64_t size) {
        scratch.write(name, Bytes());
        ASSERT_TRUE(write_stretched_amf(scratch.at(name), sample, size));
    };
    const uint64_t gib = uint64_t(1) << 30;
    stretch("in/big.amf", 3 * gib);
    stretch("in/huge.amf", 4 * gib);
    ProcessResult r = rip({"-f", "raw", "-o", "out", "in/big.amf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch.read("out/END.SMP"), filled(1000, 0x42));

    ProcessResult huge = rip({"--list", "in/huge.amf"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_TRUE(contains(huge.err,
                         "wavepick-rip: in/huge.amf: too large to be a module (more than 4,294,967,295 bytes)\n"))
        << huge.err;
}

// A folder that takes no file is reported once for each module, not once
// for each of its samples.
TEST_F(RipNames, AFolderThatTakesNoFileIsReportedOncePerModule) {
    ModuleSpec layout;
    for (int i = 0; i < 20; ++i) layout.samples.push_back(named_sample("", filled(10, uint8_t(i))));
    scratch.write("in/ONE.MOD", write_mod(layout));
    scratch.write("in/TWO.MOD", write_mod(layout));
    std::string folder = "out";
    std::string reason = "Read-only file system";
    std::filesystem::create_directories(scratch.at(folder));
    if (!own_mount_namespace() || ::mount("tmpfs", scratch.at(folder).c_str(), "tmpfs", MS_RDONLY, "size=16k") != 0) {
        folder = "/proc";  // takes no new file from anyone, the superuser included
        reason = "";
    }
    ProcessResult r = rip({"-o", folder, "in/ONE.MOD", "in/TWO.MOD"});
    if (folder == "out") ::umount2(scratch.at(folder).c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_lines_with(r.err, "wavepick-rip: in/"), 2u) << r.err;
    for (const char* module : {"ONE", "TWO"}) {
        EXPECT_TRUE(contains(r.err, std::string("wavepick-rip: in/") + module + ".MOD: cannot save into " + folder +
                                        "/: " + reason))
            << r.err;
    }
    EXPECT_TRUE(contains(r.err, "(samples 0 and 19 more not saved)")) << r.err;
    EXPECT_TRUE(contains(r.err, "2 modules, 0 samples, 0 bytes, 2 failures")) << r.err;
}

// No byte of a host path or a module reaches the terminal as a control:
// the 8-bit CSI 0x9B, raw or in UTF-8, and bytes that are not UTF-8.
TEST_F(RipNames, PathsWithControlBytesReachTheTerminalEscaped) {
    ModuleSpec layout;
    layout.samples = {named_sample("\x9b" "2J.SMP", filled(10, 1))};
    const std::string hostile = "in/\x9b" "2J\xc2\x9b" "3J\xff.s3m";
    scratch.write(hostile, write_s3m(layout));
    scratch.write("in/\x9b" "junk", Bytes(100, 'j'));
    ProcessResult list = rip({"--list", hostile, "in/\x9b" "junk"});
    for (const std::string& text : {list.out, list.err}) {
        EXPECT_FALSE(contains(text, "\x9b")) << text;
        EXPECT_FALSE(contains(text, "\x1b")) << text;
        EXPECT_FALSE(contains(text, "\xff")) << text;
    }
    EXPECT_TRUE(contains(list.out, "in/?2J?3J?.s3m: S3M, 1 sample")) << list.out;
    EXPECT_TRUE(contains(list.err, "wavepick-rip: in/?junk: not a module of a known format")) << list.err;
    // The module's 0x9B is code page 437's cent sign, shown as such.
    EXPECT_TRUE(contains(list.out, "\xc2\xa2" "2J.SMP")) << list.out;
}

// A save that fails under a long output folder names the whole path, as
// the host spells it: the ripper's line is no status line of 79 columns.
TEST_F(RipNames, AFailedSaveUnderALongFolderNamesTheWholePath) {
    ModuleSpec layout;
    layout.samples = {named_sample("SONG00", filled(10, 1))};
    scratch.write("in/TUNE.S3M", write_s3m(layout));
    std::string boxes = std::string(30, 'a');
    for (int i = 0; i < 30; ++i) boxes += "\xe2\x95\x9b";  // box drawing, code page 437 0xBE
    const std::string nested = "folder_number_one/folder_number_two/very_long_folder_name_number_three";
    for (const std::string& folder : {boxes, nested}) {
        SCOPED_TRACE(folder);
        std::filesystem::create_directories(scratch.at(folder + "/SONG00"));  // no file can take the name
        ProcessResult r = rip({"-o", folder, "in/TUNE.S3M"});
        EXPECT_EQ(r.status, 1);
        const std::string expected = "sample 0: Couldn't open " + folder + "/SONG00 for output. (Is a directory)\n";
        EXPECT_TRUE(contains(r.err, expected)) << r.err;
        EXPECT_FALSE(contains(r.err, "...")) << r.err;
    }
}

}  // namespace
