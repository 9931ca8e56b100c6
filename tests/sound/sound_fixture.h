// The sound tests' machine: headless, on the virtual clock, with the
// emulated cards, the console on the screen, a fresh sample table, and a
// module file made of bytes the test chooses. Also reading the WAV capture
// back and measuring pitch in it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/captured_sound.h"
#include "fixtures/module_writers.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "platform/devices/clock.h"
#include "platform/dos/console.h"
#include "platform/dos/exit_actions.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "platform/dos/keyboard.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/host/sound_cards.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "sound/sound_state.h"
#include "ui/screen.h"
#include "ui/status_line.h"

namespace sound_fixture {

inline std::string capture_path(const char* name) { return captured_sound::temp_capture_path("sound_", name); }

// Starts the machine; `capture` names a WAV capture file ("" for none).
inline void start_machine(MachineOptions options = {}, const std::string& capture = "") {
    options.audio = false;
    options.audio_capture = capture;
    headless_start(options);
    // Only idle waits move time on, so what a test measures does not depend
    // on how many ports the code under test reads.
    clock_set_step_per_service_us(0);
    console_switch_to_direct_video();
    reset_sound_state();
    reset_gus_driver();
    reset_sb_driver();
    reset_status_line();
    reset_screen_state();
    SampleTable = nullptr;
    sample_buffer = nullptr;
    module_file = NO_FILE;
    module_image = NO_FILE;  // a restart closes it too
    ASSERT_TRUE(allocate_tables());
}

// The module file: these bytes, open as module_file.
inline void use_module_bytes(const std::vector<uint8_t>& bytes) {
    std::string path = write_temp_file(bytes, "SOUND.BIN");
    if (module_file != NO_FILE) dos_close(module_file);
    module_file = dos_open_read(path.c_str());
    ASSERT_NE(module_file, NO_FILE);
}

// Entry `index` of the table: `length` bytes at `offset` of the module file.
inline SampleEntry& set_entry(int index, uint32_t offset, uint32_t length, const char* name = "sample") {
    SampleEntry& entry = SampleTable[index];
    std::memset(&entry, 0, sizeof entry);
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.file_offset = offset;
    entry.length = length;
    entry.rate = 8363;
    entry.volume = 255;
    if (sample_count <= index) sample_count = uint16_t(index + 1);
    return entry;
}

// One period of a square wave of `period` bytes, repeated to `length`,
// as signed (amplitude about 0) or unsigned (about 128) data.
inline std::vector<uint8_t> square_wave(uint32_t length, uint32_t period, bool is_signed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) {
        int value = (i % period) < period / 2 ? 100 : -100;
        bytes[i] = is_signed ? uint8_t(int8_t(value)) : uint8_t(value + 128);
    }
    return bytes;
}

using captured_sound::Capture;

// The Sound Blaster as the program sets it up (port 220, IRQ 7, DMA 1): the
// DSP reset and the speaker on. Call under ASSERT_NO_FATAL_FAILURE.
inline void start_sound_blaster() {
    sb_port = 0x220;
    sb_irq = 7;
    sb_dma = 1;
    ASSERT_EQ(sb_reset_dsp(), 0);
    sb_speaker_on();
}

// Stops the machine's cards, which completes the capture, and reads it.
inline Capture finish_capture(const std::string& path) {
    std::string problem;
    EXPECT_TRUE(sound_cards_stop(problem)) << problem;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) std::fclose(file);
    Capture capture = captured_sound::read_capture(path);
    std::remove(path.c_str());
    return capture;
}

constexpr double CAPTURE_RATE = 44100.0;

inline size_t frame_at(double seconds) { return size_t(seconds * CAPTURE_RATE); }

// The frequency of the strongest rise-through-zero rhythm in frames
// [first, last): rising zero crossings over the time between the first and
// the last of them. 0 when fewer than two.
inline double pitch_hz(const Capture& capture, size_t first, size_t last) {
    const std::vector<int16_t>& s = capture.left;
    long first_rise = -1;
    long last_rise = -1;
    int rises = 0;
    for (size_t i = first + 1; i < last && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first_rise < 0) first_rise = long(i);
            last_rise = long(i);
            ++rises;
        }
    }
    if (rises < 2) return 0;
    return (rises - 1) * CAPTURE_RATE / double(last_rise - first_rise);
}

// The loudest sample in frames [first, last).
inline int peak(const Capture& capture, size_t first, size_t last) {
    int loudest = 0;
    for (size_t i = first; i < last && i < capture.frames(); ++i) loudest = std::max(loudest, std::abs(int(capture.left[i])));
    return loudest;
}

// The last frame that is not silent, or 0.
inline size_t last_sound(const Capture& capture, int threshold = 64) {
    for (size_t i = capture.frames(); i > 0; --i) {
        if (std::abs(int(capture.left[i - 1])) > threshold) return i - 1;
    }
    return 0;
}

}  // namespace sound_fixture
