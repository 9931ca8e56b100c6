// The metadata a sample's file carries for samplers: its loops in frames,
// the note it sounds at its rate, and the RIFF chunks that hold them.
#include "export/riff_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

std::string tag(const std::vector<uint8_t>& bytes, size_t at) {
    return std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
}

SampleEntry entry_of(uint32_t length, bool sixteen_bit, bool stereo) {
    SampleEntry entry{};
    entry.length = length;
    entry.sixteen_bit = sixteen_bit;
    entry.stereo = stereo;
    entry.rate = 8363;
    return entry;
}

struct TuningCase {
    const char* what;
    uint8_t tuning;
    int8_t relative_note;
    int16_t finetune;
    uint32_t c5_speed;
    uint32_t rate;         // as the reader rounds it
    double unity_pitch;    // the note the file sounds at `rate`
};

// An XM's C-4 an octave down is still middle C at its rounded rate; a MOD
// finetune of +1 is stored at 8,363 Hz, an eighth of a semitone below what
// the module plays.
const TuningCase tuning_cases[] = {
    {"no tuning", TUNING_NONE, 0, 0, 0, 22050, 60.0},
    {"C5 speed as the rate", TUNING_C5_SPEED, 0, 0, 44100, 44100, 60.0},
    {"XM an octave down", TUNING_NOTE, -12, 0, 0, 4182, 60.0 + 12.0 * std::log2(4182.0 / 4181.5)},
    {"MOD finetune +1 at 8363", TUNING_NOTE, 0, 16, 0, 8363, 59.875},
    {"MOD finetune -8 at 8363", TUNING_NOTE, 0, -128, 0, 8363, 61.0},
    {"XM fine tune +64", TUNING_NOTE, 0, 64, 0, 8608, 60.0 + 12.0 * std::log2(8608.0 / (8363.0 * std::exp2(0.5 / 12)))},
};

TEST(RiffMetadata, UnityNoteAndPitchFractionFollowTheModulesTuning) {
    for (const TuningCase& c : tuning_cases) {
        SCOPED_TRACE(c.what);
        SampleEntry entry = entry_of(100, false, false);
        entry.tuning = c.tuning;
        entry.relative_note = c.relative_note;
        entry.finetune = c.finetune;
        entry.c5_speed = c.c5_speed;
        entry.rate = c.rate;
        SampleMetadata m = sample_metadata(entry, "", "");
        EXPECT_NEAR(m.unity_pitch, c.unity_pitch, 1e-6);
        const double stated = m.unity_note + m.pitch_fraction / 4294967296.0;
        EXPECT_NEAR(stated, c.unity_pitch, 1e-6);
        std::vector<uint8_t> smpl = riff_smpl_chunk(m);
        EXPECT_EQ(le32(smpl, 20), m.unity_note);
        EXPECT_EQ(le32(smpl, 24), m.pitch_fraction);
    }
}

struct LoopCase {
    const char* what;
    bool sixteen_bit, stereo;
    uint32_t length;                       // bytes
    bool looping;
    uint8_t kind;
    uint32_t start, end;                   // bytes
    bool sustain;
    uint8_t sustain_kind;
    uint32_t sustain_start, sustain_end;   // bytes
    std::vector<std::vector<uint32_t>> loops;  // type, first, last, as smpl holds them
};

const LoopCase loop_cases[] = {
    {"forward", false, false, 101, true, LOOP_FORWARD, 10, 50, false, 0, 0, 0, {{0, 10, 49}}},
    {"ping-pong 16-bit", true, false, 200, true, LOOP_PING_PONG, 20, 100, false, 0, 0, 0, {{1, 10, 49}}},
    {"backward stereo 16-bit", true, true, 400, true, LOOP_BACKWARD, 40, 400, false, 0, 0, 0, {{2, 10, 99}}},
    {"end past the data", false, true, 100, true, LOOP_FORWARD, 10, 500, false, 0, 0, 0, {{0, 5, 49}}},
    {"sustain only", false, false, 100, false, 0, 0, 0, true, LOOP_PING_PONG, 5, 20, {{1, 5, 19}}},
    {"both", false, false, 100, true, LOOP_FORWARD, 50, 100, true, LOOP_FORWARD, 5, 20,
     {{0, 50, 99}, {0, 5, 19}}},
    {"empty loop", false, false, 100, true, LOOP_FORWARD, 30, 30, false, 0, 0, 0, {}},
};

TEST(RiffMetadata, LoopsAreFramesWithTheirKindSustainLoopSecond) {
    for (const LoopCase& c : loop_cases) {
        SCOPED_TRACE(c.what);
        SampleEntry entry = entry_of(c.length, c.sixteen_bit, c.stereo);
        entry.looping = c.looping;
        entry.loop_kind = c.kind;
        entry.loop_start = c.start;
        entry.loop_end = c.end;
        entry.sustain_looping = c.sustain;
        entry.sustain_kind = c.sustain_kind;
        entry.sustain_start = c.sustain_start;
        entry.sustain_end = c.sustain_end;
        SampleMetadata m = sample_metadata(entry, "a", "");
        std::vector<uint8_t> smpl = riff_smpl_chunk(m);
        ASSERT_EQ(smpl.size(), 8 + 36 + 24 * c.loops.size());
        EXPECT_EQ(tag(smpl, 0), "smpl");
        EXPECT_EQ(le32(smpl, 4), smpl.size() - 8);
        EXPECT_EQ(le32(smpl, 36), c.loops.size());
        for (size_t i = 0; i < c.loops.size(); ++i) {
            const size_t at = 44 + 24 * i;
            EXPECT_EQ(le32(smpl, at), i);  // cue point id
            EXPECT_EQ(le32(smpl, at + 4), c.loops[i][0]);
            EXPECT_EQ(le32(smpl, at + 8), c.loops[i][1]);
            EXPECT_EQ(le32(smpl, at + 12), c.loops[i][2]);
        }
        // The chunks after the data: the pad byte of odd data, smpl when it
        // loops, then LIST.
        std::vector<uint8_t> after = wav_metadata_chunks(m, c.length);
        const size_t pad = c.length % 2;
        const size_t smpl_bytes = c.loops.empty() ? 0 : smpl.size();
        ASSERT_EQ(after.size(), pad + smpl_bytes + 8 + 4 + 8 + 2);
        if (pad) {
            EXPECT_EQ(after[0], 0);
        }
        EXPECT_EQ(tag(after, pad + smpl_bytes), "LIST");
    }
}

TEST(RiffMetadata, InfoHoldsBothNamesZeroTerminatedAndPadded) {
    SampleEntry entry = entry_of(10, false, false);
    SampleMetadata m = sample_metadata(entry, "kick.drum 1", "song.xm");
    std::vector<uint8_t> info = riff_info_chunk(m);
    // INAM: 11 letters and the NUL, even; IPRD: 7 and the NUL, even.
    ASSERT_EQ(info.size(), 12u + 8 + 12 + 8 + 8);
    EXPECT_EQ(tag(info, 0), "LIST");
    EXPECT_EQ(le32(info, 4), info.size() - 8);
    EXPECT_EQ(tag(info, 8), "INFO");
    EXPECT_EQ(tag(info, 12), "INAM");
    EXPECT_EQ(le32(info, 16), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 20)), "kick.drum 1");
    EXPECT_EQ(tag(info, 32), "IPRD");
    EXPECT_EQ(le32(info, 36), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 40)), "song.xm");

    // An odd text gets its pad byte after the NUL.
    m = sample_metadata(entry, "abc1", "");
    info = riff_info_chunk(m);
    ASSERT_EQ(info.size(), 12u + 8 + 6);
    EXPECT_EQ(le32(info, 16), 5u);
    EXPECT_EQ(info[25], 0);

    EXPECT_TRUE(riff_info_chunk(sample_metadata(entry, "", "")).empty());
    EXPECT_TRUE(wav_metadata_chunks(sample_metadata(entry, "", ""), 11).empty());
}

}  // namespace
