#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>

#include "module_test_support.h"

namespace {

struct Signature {
    size_t offset;
    const char* bytes;
};

struct DetectionCase {
    const char* what;
    std::vector<Signature> signatures;
    size_t file_size;
    uint16_t result;
    const char* format;  // the name of the format the loader read
};

class Detection : public ModuleTest, public ::testing::WithParamInterface<DetectionCase> {};

Bytes file_with(const DetectionCase& c) {
    Bytes bytes(c.file_size, 0);
    for (const Signature& s : c.signatures) std::memcpy(bytes.data() + s.offset, s.bytes, std::strlen(s.bytes));
    return bytes;
}

TEST_P(Detection, ResultAndReader) {
    const DetectionCase& c = GetParam();
    EXPECT_EQ(load_module_bytes(file_with(c)), c.result) << c.what;
    if (c.result == LOAD_OK) {
        EXPECT_STREQ(loaded_module_format_name(), c.format) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, Detection,
    ::testing::Values(
        DetectionCase{"M.K.", {{1080, "M.K."}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"M!K!", {{1080, "M!K!"}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"8CHN", {{1080, "8CHN"}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"xCHN", {{1080, "xCHN"}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"FLT4", {{1080, "FLT4"}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"FLT8", {{1080, "FLT8"}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"16CH is no MOD", {{1080, "16CH"}}, 2000, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"32CH is no MOD", {{1080, "32CH"}}, 2000, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"MOD cut at 1083", {{1080, "M.K"}}, 1083, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"MOD beats SCRM", {{44, "SCRM"}, {1080, "M.K."}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"MOD beats !Scr", {{20, "!Scr"}, {1080, "M.K."}}, 2000, LOAD_OK, "MOD"},
        DetectionCase{"if with !Scr is STM", {{0, "if"}, {20, "!Scr"}}, 2000, LOAD_OK, "STM"},
        DetectionCase{"DSM with !Scr is STM", {{0, "DSM"}, {20, "!Scr"}}, 2000, LOAD_OK, "STM"},
        DetectionCase{"DSM alone", {{0, "DSM"}}, 2000, LOAD_OK, "DSM"},
        DetectionCase{"SCRM alone", {{44, "SCRM"}}, 2000, LOAD_OK, "S3M"},
        DetectionCase{"SCRM beats MTM", {{0, "MTM"}, {44, "SCRM"}}, 2000, LOAD_OK, "S3M"},
        DetectionCase{"SCRM with !Scr is the variant", {{20, "!Scr"}, {44, "SCRM"}}, 2000, LOAD_OK, "S3M variant"},
        DetectionCase{"if", {{0, "if"}}, 2000, LOAD_OK, "669"},
        DetectionCase{"PSM", {{0, "PSM"}}, 2000, LOAD_OK, "PSM"},
        DetectionCase{"AMF", {{0, "AMF"}}, 2000, LOAD_OK, "AMF"},
        DetectionCase{"FAR", {{0, "FAR"}}, 2000, LOAD_OK, "FAR"},
        DetectionCase{"MTM", {{0, "MTM"}}, 2000, LOAD_OK, "MTM"},
        DetectionCase{"DDMF", {{0, "DDMF"}}, 2000, LOAD_OK, "DMF"},
        DetectionCase{"MAS_", {{0, "MAS_"}}, 2000, LOAD_OK, "ULT"},
        DetectionCase{"MMD0", {{0, "MMD0"}}, 2000, LOAD_OK, "MED"},
        DetectionCase{"OKTA", {{0, "OKTA"}}, 2000, LOAD_OK, "OKT"},
        DetectionCase{"DDM is not DMF", {{0, "DDM"}}, 2000, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"!Scr in a 23-byte file", {{20, "!Sc"}}, 23, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"SCRM cut at 47", {{44, "SCR"}}, 47, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"\"if\" in a 2-byte file", {{0, "if"}}, 2, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"nothing", {}, 3000, LOAD_NOT_SUPPORTED, ""},
        DetectionCase{"empty file", {}, 0, LOAD_NOT_SUPPORTED, ""}));

TEST_F(ModuleTest, AFileThatDoesNotOpenChangesNothing) {
    load(write_mod(small_module_spec()), "FIRST.MOD");
    const FileHandle first = module_file;
    SampleTable[0].tagged = 1;
    current_index = 5;
    std::strcpy(module_file_name, "/nonexistent/folder/NOPE.MOD");
    EXPECT_EQ(load_module(), LOAD_CANNOT_OPEN);
    EXPECT_EQ(module_file, first);
    EXPECT_EQ(sample_count, 31);
    EXPECT_EQ(current_index, 5);
    EXPECT_EQ(SampleTable[0].tagged, 1);
    EXPECT_STREQ(SampleTable[0].file_name, "FIRST00");
}

TEST_F(ModuleTest, AnUnknownFileIsClosedAndChangesNothing) {
    load(write_mod(small_module_spec()), "FIRST.MOD");
    const FileHandle first = module_file;
    current_index = 3;
    EXPECT_EQ(load_module_bytes(Bytes(4000, 0x55), "JUNK.BIN"), LOAD_NOT_SUPPORTED);
    EXPECT_EQ(module_file, first);
    EXPECT_EQ(current_index, 3);
    EXPECT_STREQ(SampleTable[0].file_name, "FIRST00");
    // The first module's file is still the open one and readable.
    uint8_t title[4];
    ASSERT_EQ(dos_seek(module_file, 0, SEEK_FROM_START), 0);
    ASSERT_EQ(dos_read(module_file, title, 4), 4);
    EXPECT_EQ(std::memcmp(title, "wave", 4), 0);
}

size_t open_descriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator{}));
}

TEST_F(ModuleTest, AnUnknownFileIsNotLeftOpen) {
    const Bytes junk(4000, 0x55);
    write_temp_file(junk, "JUNK.BIN");  // the folder exists before counting
    // libxmp's helper, started by the first file no reader of ours takes,
    // keeps its socket and its file of memory for the next file: it is
    // started before counting.
    EXPECT_EQ(load_module_bytes(junk, "JUNK.BIN"), LOAD_NOT_SUPPORTED);
    const size_t before = open_descriptors();
    EXPECT_EQ(load_module_bytes(junk, "JUNK.BIN"), LOAD_NOT_SUPPORTED);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(ModuleTest, ASuccessfulLoadKeepsTheNewFileOpen) {
    load(write_mod(small_module_spec()), "FIRST.MOD");
    const FileHandle first = module_file;
    load(write_okt(small_module_spec()), "SECOND.OKT");
    EXPECT_NE(module_file, NO_FILE);
    EXPECT_NE(module_file, first);
    EXPECT_GT(dos_file_length(module_file), 1084);
}

}  // namespace
