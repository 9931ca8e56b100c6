#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"

namespace {

constexpr size_t record(int slot) { return 20 + 30 * size_t(slot); }

TEST_F(ModuleTest, ModRecordFields) {
    const struct {
        uint16_t length_words, repeat_start, repeat_length;
        uint8_t volume;
        uint32_t length, loop_start, loop_end;
        uint8_t looping, scaled_volume;
    } cases[] = {
        {0x1234, 0, 0, 64, 9320, 0, 0, 0, 255},
        {100, 0, 1, 32, 200, 0, 2, 0, 127},     // one word of repeat: no loop
        {100, 0, 2, 0, 200, 0, 4, 1, 0},
        {100, 10, 40, 1, 200, 20, 100, 1, 3},
        {0x8000, 0x9000, 0x7FFF, 64, 65536, 73728, 73728 + 65534, 1, 255},  // doubled into 32 bits
        {0xFFFF, 0xFFFF, 0xFFFF, 64, 131070, 131070, 262140, 1, 255},
    };
    Bytes bytes = write_mod(ModuleSpec{});
    for (size_t i = 0; i < std::size(cases); ++i) {
        put_be16(bytes, record(int(i)) + 22, cases[i].length_words);
        bytes[record(int(i)) + 25] = cases[i].volume;
        put_be16(bytes, record(int(i)) + 26, cases[i].repeat_start);
        put_be16(bytes, record(int(i)) + 28, cases[i].repeat_length);
    }
    load(bytes);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entry(int(i)).length, cases[i].length) << i;
        EXPECT_EQ(entry(int(i)).loop_start, cases[i].loop_start) << i;
        EXPECT_EQ(entry(int(i)).loop_end, cases[i].loop_end) << i;
        EXPECT_EQ(entry(int(i)).looping, cases[i].looping) << i;
        EXPECT_EQ(entry(int(i)).volume, cases[i].scaled_volume) << i;
        EXPECT_EQ(entry(int(i)).is_signed, 1) << i;
        EXPECT_EQ(entry(int(i)).rate, 8363u) << i;
    }
}

TEST_F(ModuleTest, ModThreeUsedSlotsStillListThirtyOne) {
    ModuleSpec layout = module_of({sample_of(100, 1), sample_of(0), sample_of(50, 3)});
    const Bytes bytes = write_mod(layout);
    load(bytes, "SONG.MOD");
    ASSERT_EQ(sample_count, 31);
    // Slot 1 is empty: it shares the offset of the slot after it.
    EXPECT_EQ(entry(1).length, 0u);
    EXPECT_EQ(entry(1).file_offset, entry(2).file_offset);
    EXPECT_EQ(entry(2).file_offset + 50, bytes.size());
    EXPECT_EQ(entry(0).file_offset + 100, entry(2).file_offset);
    EXPECT_EQ(bytes[entry(0).file_offset], 1);
    EXPECT_EQ(entry(30).file_offset, bytes.size());
    EXPECT_STREQ(entry(30).file_name, "SONG30");
}

TEST_F(ModuleTest, ModBytesAfterTheDataLeaveEveryOffsetAlone) {
    ModuleSpec layout = module_of({sample_of(100), sample_of(60)});
    load(write_mod(layout));
    const uint32_t first = entry(0).file_offset, second = entry(1).file_offset;
    EXPECT_EQ(first, 1084u + 1024u);  // right after the one pattern
    layout.trailing = Bytes(10, 0);
    load(write_mod(layout));
    EXPECT_EQ(entry(0).file_offset, first);
    EXPECT_EQ(entry(1).file_offset, second);
}

TEST_F(ModuleTest, ModNameIsTheTwentyTwoBytesAsStored) {
    Bytes bytes = write_mod(ModuleSpec{});
    std::memcpy(bytes.data() + record(0), "ABCDEFGHIJKLMNOPQRSTUV", 22);
    std::memcpy(bytes.data() + record(1), "AB\0CD", 5);
    load(bytes);
    EXPECT_STREQ(entry(0).name, "ABCDEFGHIJKLMNOPQRSTUV");
    const char expected[23] = {'A', 'B', 0, 'C', 'D'};
    EXPECT_EQ(std::memcmp(entry(1).name, expected, sizeof expected), 0);
}

}  // namespace
