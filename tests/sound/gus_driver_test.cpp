// The UltraSound driver on the emulated GF1: what each operation leaves in
// the card's registers and memory, and what a note sounds like in the
// capture.
#include <gtest/gtest.h>

#include "sound/gus_driver.h"
#include "sound/scope.h"
#include "sound_fixture.h"

namespace {

using namespace sound_fixture;

constexpr uint16_t P = 0x240;

uint8_t read8(uint8_t index) {
    port_out8(P + 0x103, index);
    return port_in8(P + 0x105);
}
uint16_t read16(uint8_t index) {
    port_out8(P + 0x103, index);
    return port_in16(P + 0x104);
}
uint32_t read_address(uint8_t high_index) {
    return (uint32_t(read16(high_index) & 0x1FFF) << 7) + (read16(uint8_t(high_index + 1)) >> 9);
}

class GusDriver : public ::testing::Test {
protected:
    void start(uint32_t kb = 1024, const std::string& capture = "") {
        MachineOptions options;
        options.gus_kb = kb;
        start_machine(options, capture);
        gus_port = P;
        scope_on = 0;
        gus_reset();
    }
};

TEST(GusVolumeTable, RowsOfTheCurve) {
    struct Row {
        int volume;
        uint16_t value;
    };
    const Row rows[] = {{0, 0x0000},   {1, 0x7FF0},   {2, 0x8FF0},   {3, 0x9800},   {5, 0xA400},
                        {9, 0xB200},   {17, 0xC100},  {33, 0xD080},  {65, 0xE040},  {128, 0xEFF0},
                        {129, 0xF020}, {192, 0xF800}, {254, 0xFFC0}, {255, 0xFFE0}};
    for (const Row& row : rows) EXPECT_EQ(gus_volume_table[row.volume], row.value) << row.volume;
    // Louder is never quieter.
    for (int v = 1; v < 256; ++v) EXPECT_GT(gus_volume_table[v], gus_volume_table[v - 1]) << v;
}

TEST_F(GusDriver, ResetLeavesEveryVoiceSilentAndTheCardRunning) {
    start();
    EXPECT_EQ(read8(0x4C), 0x03);               // running, DAC on
    EXPECT_EQ(read8(0x8E) & 0x1F, 14 - 1);       // 14 active voices
    for (uint8_t voice = 0; voice < 32; ++voice) {
        port_out8(P + 0x102, voice);
        EXPECT_EQ(read16(0x89), 0) << int(voice);
        EXPECT_EQ(read8(0x8C), 7) << int(voice);
        EXPECT_EQ(read8(0x86), 0x10) << int(voice);
        EXPECT_EQ(read8(0x8D) & 0x03, 0x03) << int(voice);  // no ramp
    }
    EXPECT_EQ(gus_register_select_port, P + 0x103);
    EXPECT_EQ(gus_dram_data_port, P + 0x107);
}

TEST_F(GusDriver, DetectionAndProbeIncrementTheBytesTheyTest) {
    start();
    gus_poke(0x69, 0x41);
    EXPECT_EQ(gus_detect(), 0);
    EXPECT_EQ(gus_peek(0x69), 0x42);
    gus_poke(0xFFC00, 0xFF);
    EXPECT_EQ(gus_probe_memory(), 0xFFC00u);
    EXPECT_EQ(gus_peek(0xFFC00), 0x00);
}

TEST(GusProbe, FindsTheHighestAddressThatKeepsItsByte) {
    const std::pair<uint32_t, uint32_t> cases[] = {{256, 0x3FC00}, {512, 0x7FC00}, {768, 0xBFC00}, {1024, 0xFFC00}};
    for (auto [kb, expected] : cases) {
        MachineOptions options;
        options.gus_kb = kb;
        start_machine(options);
        gus_port = P;
        gus_reset();
        EXPECT_EQ(gus_probe_memory(), expected) << kb;
    }
}

TEST(GusAbsent, DetectionFailsWhereNoCardSits) {
    start_machine();
    gus_port = 0x260;
    gus_reset();
    EXPECT_EQ(gus_detect(), 1);
    EXPECT_EQ(gus_probe_memory(), 0u);
}

TEST_F(GusDriver, UploadWritesEveryByteAcrossA64KBoundary) {
    start();
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    uint32_t address = 0x1FF80;  // crosses into bank 2 of address bits 16-19
    gus_upload(address, bytes.data(), uint16_t(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(gus_peek(address + uint32_t(i)), bytes[i]) << i;
    EXPECT_EQ(gus_peek(address - 1), 0);
    EXPECT_EQ(gus_peek(address + 300), 0);
}

TEST_F(GusDriver, FrequencyControlForA44100HzMix) {
    start();
    const std::pair<uint32_t, uint16_t> cases[] = {{44100, 0x0400}, {22050, 0x0200}, {8362, 194}, {0, 0},
                                                   {GUS_HIGHEST_HZ, 0xFFFE}};
    for (auto [hz, control] : cases) {
        gus_set_frequency(0, hz);
        port_out8(P + 0x102, 0);
        EXPECT_EQ(read16(0x81), control) << hz;
    }
}

TEST_F(GusDriver, PlayProgramsVoiceZeroAndStopsItAtTheKey) {
    start();
    headless_key(bios_code_for_char(' '));  // waiting already: the play returns at once
    gus_set_frequency(0, 8363);
    gus_play(0x1000, 0x1FFF, 200, 1, 0x1100, 0x1800);
    port_out8(P + 0x102, 0);
    EXPECT_EQ(read_address(0x84), 0x1FFFu);  // end address: the whole sample in the first pass
    EXPECT_EQ(read8(0x88), gus_volume_table[200] >> 8);
    EXPECT_EQ(read8(0x87), 0);
    EXPECT_EQ(read8(0x86), 0x3F);
    EXPECT_EQ(read8(0x80) & 0x0A, 0x02);  // stopped, no loop yet
    EXPECT_TRUE(bios_key_waiting());       // the key stays for the command loop
}

// A square wave of 64-byte period at 8,363 Hz sounds at 130.7 Hz.
constexpr uint32_t PERIOD = 64;
constexpr double NOTE_HZ = 8363.0 / PERIOD;

TEST_F(GusDriver, NonLoopingNoteEndsByItselfAtItsLength) {
    std::string path = capture_path("gus_once");
    start(1024, path);
    std::vector<uint8_t> wave = square_wave(8363, PERIOD, true);  // one second
    gus_upload(0, wave.data(), uint16_t(wave.size()));
    gus_set_frequency(0, 8363);
    uint64_t begin = clock_now_us();
    gus_play(0, uint32_t(wave.size() - 1), 255, 0, 0, 0);
    double played = double(clock_now_us() - begin) / 1e6;
    EXPECT_NEAR(played, 1.0, 0.05);
    port_out8(P + 0x102, 0);
    EXPECT_EQ(read8(0x80) & 0x02, 0x02);  // the driver's stop

    // Half a second of silence after the note.
    service_wait_until_us(clock_now_us() + 500000);
    Capture capture = finish_capture(path);
    double start_s = double(begin) / 1e6;
    EXPECT_NEAR(pitch_hz(capture, frame_at(start_s + 0.1), frame_at(start_s + 0.9)), NOTE_HZ, 1.0);
    EXPECT_NEAR(double(last_sound(capture)) / CAPTURE_RATE, start_s + 1.0, 0.05);
}

TEST_F(GusDriver, LoopingNoteRepeatsItsLoopUntilTheKey) {
    std::string path = capture_path("gus_loop");
    start(1024, path);
    // 0.25 s of wave, then a loop region of a twice as fast wave.
    std::vector<uint8_t> wave = square_wave(2091, PERIOD, true);
    std::vector<uint8_t> loop = square_wave(2048, PERIOD / 2, true);
    wave.insert(wave.end(), loop.begin(), loop.end());
    gus_upload(0, wave.data(), uint16_t(wave.size()));
    gus_set_frequency(0, 8363);
    uint64_t begin = clock_now_us();
    headless_key_at(begin + 3000000, bios_code_for_char('x'));
    gus_play(0, uint32_t(wave.size() - 1), 255, 1, 2091, uint32_t(wave.size()));
    EXPECT_EQ(clock_now_us() - begin, 3000000u);
    service_wait_until_us(clock_now_us() + 300000);
    Capture capture = finish_capture(path);
    double s = double(begin) / 1e6;
    EXPECT_NEAR(pitch_hz(capture, frame_at(s + 0.02), frame_at(s + 0.22)), NOTE_HZ, 1.0);
    // Long after the whole sample has played once, the loop still sounds.
    EXPECT_NEAR(pitch_hz(capture, frame_at(s + 2.0), frame_at(s + 2.9)), 2 * NOTE_HZ, 2.0);
    EXPECT_NEAR(double(last_sound(capture)) / CAPTURE_RATE, s + 3.0, 0.02);
}

TEST_F(GusDriver, VolumeZeroRunsSilentlyToTheEnd) {
    std::string path = capture_path("gus_silent");
    start(1024, path);
    std::vector<uint8_t> wave = square_wave(4181, PERIOD, true);
    gus_upload(0, wave.data(), uint16_t(wave.size()));
    gus_set_frequency(0, 8363);
    uint64_t begin = clock_now_us();
    gus_play(0, uint32_t(wave.size() - 1), 0, 0, 0, 0);
    EXPECT_NEAR(double(clock_now_us() - begin) / 1e6, 0.5, 0.05);
    Capture capture = finish_capture(path);
    EXPECT_EQ(peak(capture, 0, capture.frames()), 0);
}

}  // namespace
