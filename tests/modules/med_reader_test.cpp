#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"

namespace {

constexpr size_t SONG = 52;

TEST_F(ModuleTest, MedRepeatWordsAndVolume) {
    const struct {
        uint16_t repeat_start, repeat_length;
        uint8_t volume;
        uint32_t loop_start, loop_end;
        uint8_t looping, scaled;
    } cases[] = {
        {0, 0, 64, 0, 0, 0, 255},
        {0, 1, 32, 0, 2, 1, 127},
        {100, 50, 0, 200, 300, 1, 0},
        {0x8000, 0x8000, 1, 65536, 131072, 1, 3},  // doubled into 32 bits
    };
    ModuleSpec layout;
    for (size_t i = 0; i < std::size(cases); ++i) layout.samples.push_back(sample_of(16));
    Bytes bytes = write_med(layout);
    for (size_t i = 0; i < std::size(cases); ++i) {
        put_be16(bytes, SONG + 8 * i, cases[i].repeat_start);
        put_be16(bytes, SONG + 8 * i + 2, cases[i].repeat_length);
        bytes[SONG + 8 * i + 6] = cases[i].volume;
    }
    load(bytes);
    ASSERT_EQ(sample_count, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entry(int(i)).loop_start, cases[i].loop_start) << i;
        EXPECT_EQ(entry(int(i)).loop_end, cases[i].loop_end) << i;
        EXPECT_EQ(entry(int(i)).looping, cases[i].looping) << i;
        EXPECT_EQ(entry(int(i)).volume, cases[i].scaled) << i;
        EXPECT_EQ(entry(int(i)).is_signed, 1);
        EXPECT_EQ(entry(int(i)).name[0], '\0');
    }
}

TEST_F(ModuleTest, MedInstrumentDataFollowsTheLengthAndTheTypeWord) {
    SampleSpec s = sample_of(4096);
    for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = uint8_t(i * 7);
    Bytes bytes = write_med(module_of({s}));
    // Move the instrument to 0x1000, as a module with other structures first would have it.
    const uint32_t pointer_table = SONG + 788;
    const uint32_t instrument = uint32_t(bytes[pointer_table] << 24 | bytes[pointer_table + 1] << 16 |
                                         bytes[pointer_table + 2] << 8 | bytes[pointer_table + 3]);
    Bytes moved(bytes.begin(), bytes.begin() + instrument);
    moved.resize(0x1000, 0);
    moved.insert(moved.end(), bytes.begin() + instrument, bytes.end());
    put_be32(moved, pointer_table, 0x1000);
    ASSERT_EQ(moved[0x1000 + 2], 0x10);  // 00 00 10 00
    load(moved);
    EXPECT_EQ(entry(0).length, 4096u);
    EXPECT_EQ(entry(0).file_offset, 4102u);
    EXPECT_EQ(std::memcmp(moved.data() + entry(0).file_offset, s.data.data(), s.data.size()), 0);
}

TEST_F(ModuleTest, MedMidiSlotsAndMissingInstruments) {
    SampleSpec midi = sample_of(0);
    midi.midi_channel = 3;
    SampleSpec midi_with_data = sample_of(100);
    midi_with_data.midi_channel = 1;
    SampleSpec missing = sample_of(0);
    SampleSpec plain = sample_of(40);
    const Bytes bytes = write_med(module_of({midi, midi_with_data, missing, plain}));
    load(bytes, "SONG.MED");
    ASSERT_EQ(sample_count, 4);
    EXPECT_STREQ(entry(0).file_name, "");
    EXPECT_EQ(entry(0).rate, 0u);
    EXPECT_EQ(entry(0).length, 0u);
    EXPECT_EQ(entry(0).file_offset, 0u);
    // A MIDI slot with an instrument pointer still gets its length and offset.
    EXPECT_EQ(entry(1).length, 100u);
    EXPECT_NE(entry(1).file_offset, 0u);
    EXPECT_EQ(entry(1).rate, 0u);
    EXPECT_EQ(entry(2).length, 0u);
    EXPECT_EQ(entry(2).file_offset, 0u);
    EXPECT_STREQ(entry(2).file_name, "SONG02");
    EXPECT_EQ(entry(3).length, 40u);
    EXPECT_EQ(entry(3).rate, 8363u);
}

TEST_F(ModuleTest, MedMidiPresetAloneMakesAMidiSlot) {
    Bytes bytes = write_med(module_of({sample_of(10)}));
    bytes[SONG + 5] = 7;
    load(bytes);
    EXPECT_EQ(entry(0).rate, 0u);
    EXPECT_EQ(entry(0).volume, 0);
    EXPECT_EQ(entry(0).length, 10u);
}

}  // namespace
