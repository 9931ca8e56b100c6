// The audio ring's latency rules, and the WAV capture: its header and that it
// holds every frame of the machine's time, to the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/audio_output.h"
#include "platform/devices/clock.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/host/wav_capture.h"
#include "sound_test_support.h"

namespace {

// Frames whose left and right channels both carry `value + i`.
std::vector<int16_t> numbered_frames(int16_t value, size_t count) {
    std::vector<int16_t> frames;
    for (size_t i = 0; i < count; ++i) {
        frames.push_back(int16_t(value + i));
        frames.push_back(int16_t(value + i));
    }
    return frames;
}

std::vector<int16_t> take(AudioRing& ring, size_t count) {
    std::vector<int16_t> frames(count * 2, -1);
    ring.take(frames.data(), count);
    return frames;
}

// A period of 2 frames: the prefill is 4 frames, the ring holds 6.
TEST(AudioRing, GivesNothingUntilThePrefillIsThere) {
    AudioRing ring;
    ring.resize(2);
    ring.queue(numbered_frames(1, 3).data(), 3);
    EXPECT_EQ(take(ring, 2), std::vector<int16_t>(4, 0));
    ring.queue(numbered_frames(4, 1).data(), 1);
    EXPECT_EQ(take(ring, 2), (std::vector<int16_t>{1, 1, 2, 2}));
    EXPECT_EQ(ring.played(), 2u);
}

TEST(AudioRing, AnUnderrunPadsWithSilenceAndPrimesAgain) {
    AudioRing ring;
    ring.resize(2);
    ring.queue(numbered_frames(1, 5).data(), 5);
    EXPECT_EQ(take(ring, 6), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0}));
    EXPECT_EQ(ring.underruns(), 1u);
    ring.queue(numbered_frames(9, 1).data(), 1);
    EXPECT_EQ(take(ring, 1), (std::vector<int16_t>{0, 0})) << "waits for the prefill again";
    ring.queue(numbered_frames(10, 3).data(), 3);
    EXPECT_EQ(take(ring, 2), (std::vector<int16_t>{9, 9, 10, 10}));
}

TEST(AudioRing, NewFramesPushTheOldestOutBeyondTheCap) {
    AudioRing ring;
    ring.resize(2);
    ring.queue(numbered_frames(1, 4).data(), 4);
    take(ring, 1);  // playing now, 2 to 4 left
    ring.queue(numbered_frames(5, 6).data(), 6);
    EXPECT_EQ(take(ring, 6), (std::vector<int16_t>{5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10}));
    EXPECT_EQ(ring.queued(), 10u);
    EXPECT_EQ(ring.played(), 7u);
    EXPECT_EQ(ring.dropped(), 3u);
    ring.queue(numbered_frames(100, 20).data(), 20);
    EXPECT_EQ(take(ring, 6), (std::vector<int16_t>{114, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 119}));
    EXPECT_EQ(ring.played() + ring.dropped(), ring.queued());
    EXPECT_EQ(ring.underruns(), 0u);
}

class CaptureTest : public ::testing::Test {
protected:
    void TearDown() override {
        machine_stop();
        std::remove(path_.c_str());
    }
    std::string path_ = sound_test::temp_capture_path("audio");
};

TEST_F(CaptureTest, HoldsEveryFrameOfTheMachinesTime) {
    MachineOptions options;
    options.audio_capture = path_;
    headless_start(options);
    clock_set_step_per_service_us(0);
    clock_advance_us(1000000);
    machine_stop();
    sound_test::Capture capture = sound_test::read_capture(path_);
    ASSERT_TRUE(capture.valid);
    EXPECT_EQ(capture.format, 1);
    EXPECT_EQ(capture.channels, 2);
    EXPECT_EQ(capture.rate, 44100u);
    EXPECT_EQ(capture.bits, 16);
    // Frames 0 to 44,100: the moments 0 s to 1 s, both ends included.
    EXPECT_EQ(capture.frames(), 44101u);
    EXPECT_EQ(capture.data_size, 44101u * 4);
    EXPECT_EQ(capture.riff_size, 36 + 44101u * 4);
}

TEST_F(CaptureTest, OnTheRealClockTheCaptureFollowsTheClock) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    options.audio = false;
    options.audio_capture = path_;
    machine_start(options);
    uint64_t until = clock_now_us() + 30000;
    while (clock_now_us() < until) service_idle();
    uint64_t before_stop = clock_now_us();
    machine_stop();
    uint64_t after_stop = clock_now_us();
    sound_test::Capture capture = sound_test::read_capture(path_);
    ASSERT_TRUE(capture.valid);
    EXPECT_GE(capture.frames(), frames_due_by(before_stop));
    EXPECT_LE(capture.frames(), frames_due_by(after_stop));
}

TEST_F(CaptureTest, AFileThatCannotBeCreatedIsReported) {
    std::string error;
    EXPECT_FALSE(wav_capture_open("/nonexistent-directory/x.wav", error));
    EXPECT_NE(error.find("/nonexistent-directory/x.wav"), std::string::npos);
    EXPECT_FALSE(wav_capture_is_open());
}


// SDL's timer-driven device stands in for a sound card, so the device is
// there on any machine.
class LazyDeviceTest : public CaptureTest {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        if (driver != nullptr) saved_driver_ = driver;
        had_driver_ = driver != nullptr;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        CaptureTest::TearDown();
        if (had_driver_)
            setenv("SDL_AUDIODRIVER", saved_driver_.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }
    static constexpr uint16_t GUS = 0x240;
    static void write8(uint8_t reg, uint8_t value) {
        port_out8(GUS + 0x103, reg);
        port_out8(GUS + 0x105, value);
    }
    static void write16(uint8_t reg, uint16_t value) {
        port_out8(GUS + 0x103, reg);
        port_out16(GUS + 0x104, value);
    }
    // The card out of reset with its output on, and voice 0 looping over
    // its first 256 bytes of DRAM at full volume.
    static void start_a_note() {
        write8(0x4C, 0x00);
        write8(0x4C, 0x03);
        write8(0x0E, 0xCD);
        port_out8(GUS, 0x00);  // line out on
        port_out8(GUS + 0x102, 0);
        write16(0x01, 0x400);
        write16(0x02, 0);
        write16(0x03, 0);
        write16(0x04, 0x0002);
        write16(0x05, 0);
        write16(0x0A, 0);
        write16(0x0B, 0);
        write16(0x09, 0xF000);
        write8(0x0D, 0x03);
        write8(0x00, 0x08);
    }
    static void run_for_us(uint64_t us) {
        uint64_t until = clock_now_us() + us;
        while (clock_now_us() < until) service_wait_until_us(std::min(until, clock_now_us() + 1000));
    }
    std::string saved_driver_;
    bool had_driver_ = false;
};

TEST_F(LazyDeviceTest, TheDeviceOpensAtTheFirstSoundAndTheCaptureMissesNoFrame) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    options.audio_capture = path_;
    machine_start(options);
    run_for_us(20000);
    EXPECT_FALSE(audio_output_is_open()) << "silence must not open the device";
    start_a_note();
    run_for_us(20000);
    ASSERT_TRUE(audio_output_is_open()) << "the note opens the device";
    EXPECT_GT(audio_output_ring().queued(), 0u) << "the note's frames reach the device";
    uint64_t before_stop = clock_now_us();
    machine_stop();
    uint64_t after_stop = clock_now_us();
    EXPECT_FALSE(audio_output_is_open());
    sound_test::Capture capture = sound_test::read_capture(path_);
    ASSERT_TRUE(capture.valid);
    EXPECT_GE(capture.frames(), frames_due_by(before_stop));
    EXPECT_LE(capture.frames(), frames_due_by(after_stop));
}

TEST_F(LazyDeviceTest, WithoutAudioTheNoteOpensNothing) {
    MachineOptions options;
    options.front_end = FrontEnd::headless;
    options.virtual_clock = false;
    options.audio = false;
    machine_start(options);
    start_a_note();
    run_for_us(20000);
    EXPECT_FALSE(audio_output_is_open());
}

}  // namespace
