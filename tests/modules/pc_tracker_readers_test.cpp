#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"

namespace {

constexpr size_t record_669(int i) { return 497 + 25 * size_t(i); }

TEST_F(ModuleTest, Loop669PointsAreCutTo16Bits) {
    const struct {
        uint32_t loop_start, loop_end;
        uint32_t listed_start, listed_end;
        uint8_t looping;
    } cases[] = {
        {0, 0xFFFFF, 0, 65535, 0},
        {0, 70000, 0, 4464, 1},
        {0x10005, 0x20010, 5, 16, 1},
        {0, 0xFFFF, 0, 65535, 0},
        {0, 0, 0, 0, 1},
    };
    ModuleSpec layout;
    for (size_t i = 0; i < std::size(cases); ++i) layout.samples.push_back(sample_of(10));
    Bytes bytes = write_669(layout);
    for (size_t i = 0; i < std::size(cases); ++i) {
        put_le32(bytes, record_669(int(i)) + 17, cases[i].loop_start);
        put_le32(bytes, record_669(int(i)) + 21, cases[i].loop_end);
    }
    load(bytes);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entry(int(i)).loop_start, cases[i].listed_start) << i;
        EXPECT_EQ(entry(int(i)).loop_end, cases[i].listed_end) << i;
        EXPECT_EQ(entry(int(i)).looping, cases[i].looping) << i;
        EXPECT_EQ(entry(int(i)).volume, 255);
        EXPECT_EQ(entry(int(i)).is_signed, 0);
    }
}

TEST_F(ModuleTest, Names669AreTheFileNameField) {
    const struct {
        const char* field;
        const char* name;
        const char* file_name;
    } cases[] = {
        {"BASS.SMP", "BASS.SMP", "BASS.SMP"},
        {"", "", ""},  // an empty field gives an empty file name, not the default
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"..\\BOOT.SYS", "..\\BOOT.SYS", "___BOOT.SYS"},
    };
    ModuleSpec layout;
    for (const auto& c : cases) {
        SampleSpec s = sample_of(4);
        s.file_name = c.field;
        layout.samples.push_back(s);
    }
    load(write_669(layout), "TUNE.669");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_STREQ(entry(int(i)).name, cases[i].name) << i;
        EXPECT_STREQ(entry(int(i)).file_name, cases[i].file_name) << i;
    }
}

TEST_F(ModuleTest, MtmRecords) {
    SampleSpec no_loop = sample_of(200);
    no_loop.volume = 16;
    no_loop.name = "1234567890123456789012";
    SampleSpec loop = sample_of(300);
    loop.looping = true;
    loop.loop_end = 100;
    const Bytes bytes = write_mtm(module_of({no_loop, loop}));
    load(bytes);
    ASSERT_EQ(sample_count, 2);
    EXPECT_EQ(entry(0).looping, 0);
    EXPECT_EQ(entry(1).looping, 1);
    EXPECT_EQ(entry(1).loop_end, 100u);
    EXPECT_EQ(entry(0).volume, 63);
    EXPECT_STREQ(entry(0).name, "1234567890123456789012");
    EXPECT_EQ(entry(0).is_signed, 0);
    EXPECT_EQ(entry(1).file_offset + 300, bytes.size());
    EXPECT_EQ(entry(0).file_offset + 200, entry(1).file_offset);
}

class UltVersions : public ModuleTest, public ::testing::WithParamInterface<char> {};

TEST_P(UltVersions, RecordStrideFollowsTheVersion) {
    ModuleSpec layout = small_module_spec();
    layout.ult_version = GetParam();
    layout.ult_text_lines = 2;
    layout.samples[1].volume = 200;
    const Bytes bytes = write_ult(layout);
    load(bytes);
    ASSERT_EQ(sample_count, 3);
    EXPECT_STREQ(entry(1).name, "one shot");
    EXPECT_STREQ(entry(1).file_name, "SHOT.SMP");
    EXPECT_EQ(entry(1).length, 32u);
    EXPECT_EQ(entry(1).volume, 200);
    EXPECT_EQ(entry(0).looping, 1);
    EXPECT_EQ(entry(0).is_signed, 1);
    EXPECT_STREQ(entry(2).name, "empty");
}

INSTANTIATE_TEST_SUITE_P(Digits, UltVersions, ::testing::Values('1', '2', '3', '4', '5', '9'));

TEST_F(ModuleTest, UltWithoutItsFullMarkKeepsTheShortRecords) {
    ModuleSpec layout = small_module_spec();
    layout.ult_version = '3';
    Bytes bytes = write_ult(layout);
    bytes[14] = '4';
    std::memcpy(bytes.data() + 4, "XTrack", 6);  // "MAS_XTrack_V004": not the mark
    load(bytes);
    EXPECT_STREQ(entry(1).name, "one shot");
}

TEST_F(ModuleTest, UltFlagsAndTextLines) {
    const struct {
        uint8_t flags, looping;
    } cases[] = {{8, 1}, {12, 1}, {5, 1}, {4, 0}, {0, 0}};
    ModuleSpec layout;
    layout.ult_text_lines = 3;
    for (size_t i = 0; i < std::size(cases); ++i) layout.samples.push_back(sample_of(8));
    Bytes bytes = write_ult(layout);
    ASSERT_EQ(bytes[144], std::size(cases));  // 3 text lines: the count at 48 + 96
    for (size_t i = 0; i < std::size(cases); ++i) bytes[145 + 66 * i + 61] = cases[i].flags;
    load(bytes);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entry(int(i)).looping, cases[i].looping) << i;
}

TEST_F(ModuleTest, UltLengthIsSizeEndMinusSizeStart) {
    Bytes bytes = write_ult(module_of({sample_of(600)}));
    put_le32(bytes, 49 + 52, 1000);
    put_le32(bytes, 49 + 56, 1600);
    load(bytes);
    EXPECT_EQ(entry(0).length, 600u);
    EXPECT_EQ(entry(0).file_offset, bytes.size() - 600);
}

TEST_F(ModuleTest, FarSampleMapPicksThePresentSlots) {
    SampleSpec first = sample_of(100, 0xA1);
    first.volume = 0;
    SampleSpec second = sample_of(50, 0xB2);
    second.volume = 8;
    second.looping = true;
    second.loop_start = 5;
    second.loop_end = 40;
    second.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    ModuleSpec layout = module_of({first, second});
    layout.far_slots = {0, 5};
    layout.far_pattern_bytes = 3000;
    const Bytes bytes = write_far(layout);
    load(bytes);
    ASSERT_EQ(sample_count, 2);
    EXPECT_EQ(entry(0).volume, 0);
    EXPECT_EQ(entry(1).volume, 136);
    EXPECT_EQ(entry(0).looping, 0);
    EXPECT_EQ(entry(1).looping, 1);
    EXPECT_EQ(entry(1).loop_start, 5u);
    EXPECT_EQ(entry(1).loop_end, 40u);
    EXPECT_STREQ(entry(1).name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
    EXPECT_EQ(entry(0).is_signed, 1);
    EXPECT_EQ(bytes[entry(0).file_offset], 0xA1);
    EXPECT_EQ(bytes[entry(1).file_offset], 0xB2);
    EXPECT_EQ(entry(1).file_offset, entry(0).file_offset + 100 + 48);
}

TEST_F(ModuleTest, FarVolumes) {
    const struct {
        uint8_t stored, volume;
    } cases[] = {{0, 0}, {1, 17}, {8, 136}, {15, 255}, {16, 16}};  // 16 * 17 = 272 wraps
    ModuleSpec layout;
    for (const auto& c : cases) {
        SampleSpec s = sample_of(3);
        s.volume = c.stored;
        layout.samples.push_back(s);
    }
    load(write_far(layout));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(entry(int(i)).volume, cases[i].volume) << i;
}

}  // namespace
