// The Sound Blaster DSP at the port level, on the headless machine with the
// virtual clock: reset, version, single-cycle DMA through the 8237 with its
// interrupt through the 8259, checked from the handler and the WAV capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices/clock.h"
#include "platform/headless.h"
#include "platform/devices/interrupts.h"
#include "platform/machine.h"
#include "platform/dos/memory.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "sound_test_support.h"

namespace {

using sound_test::run_frames;

uint16_t base = 0x220;
constexpr uint8_t IRQ = 7;
constexpr uint8_t DMA = 1;
constexpr uint16_t DMA_PAGE_PORT = 0x83;

// What the interrupt handler saw.
struct HandlerLog {
    int calls = 0;
    std::vector<uint64_t> times;
    bool interrupts_were_enabled = false;
};
HandlerLog handler_log;

void acknowledging_handler() {
    ++handler_log.calls;
    handler_log.times.push_back(clock_now_us());
    if (cpu_interrupts_enabled()) handler_log.interrupts_were_enabled = true;
    port_in8(uint16_t(base + 0xE));
    port_out8(0x20, 0x20);
}

bool reset_dsp() {
    port_out8(uint16_t(base + 0x6), 1);
    port_out8(uint16_t(base + 0x6), 0);
    int tries = 0;
    while ((port_in8(uint16_t(base + 0xE)) & 0x80) == 0) {
        if (++tries == 12000) return false;
    }
    for (tries = 0; port_in8(uint16_t(base + 0xA)) != 0xAA;) {
        if (++tries == 10000) return false;
    }
    return true;
}

void write_dsp(uint8_t value) {
    int tries = 0;
    while ((port_in8(uint16_t(base + 0xC)) & 0x80) != 0) {
        ASSERT_LT(++tries, 100000) << "the DSP stays busy";
    }
    port_out8(uint16_t(base + 0xC), value);
}

uint8_t read_dsp() {
    for (int tries = 0; tries < 1000; ++tries) {
        if (port_in8(uint16_t(base + 0xE)) & 0x80) return port_in8(uint16_t(base + 0xA));
    }
    ADD_FAILURE() << "the DSP has nothing to read";
    return 0;
}

// The 8237 for a memory-to-card single transfer of `length` bytes at
// `physical`, as the program's driver programs it.
void program_dma(uint32_t physical, uint32_t length) {
    port_out8(0x0A, 4 + DMA);
    port_out8(0x0C, 0);
    port_out8(0x0B, 0x48 + DMA);
    port_out8(DMA * 2, uint8_t(physical));
    port_out8(DMA * 2, uint8_t(physical >> 8));
    port_out8(DMA * 2 + 1, uint8_t(length - 1));
    port_out8(DMA * 2 + 1, uint8_t((length - 1) >> 8));
    port_out8(DMA_PAGE_PORT, uint8_t(physical >> 16));
    port_out8(0x0A, DMA);
}

void start_block(uint32_t length) {
    write_dsp(0x14);
    write_dsp(uint8_t(length - 1));
    write_dsp(uint8_t((length - 1) >> 8));
}

void install_handler() {
    cpu_disable_interrupts();
    set_vector(IRQ + 8, acknowledging_handler);
    port_out8(0x21, uint8_t(port_in8(0x21) & ~(1 << IRQ)));
    cpu_enable_interrupts();
}

// Moves the virtual clock to `time_us` and runs a service point there.
void run_until_us(uint64_t time_us) {
    uint64_t now = clock_now_us();
    if (time_us > now) clock_advance_us(time_us - now);
    service();
}

class SbTest : public sound_test::CardTest {
protected:
    void prepare() override {
        base = 0x220;
        handler_log = HandlerLog{};
    }
};

TEST_F(SbTest, ResetAnswersAA) {
    start();
    EXPECT_TRUE(reset_dsp());
    EXPECT_EQ(port_in8(uint16_t(base + 0xE)) & 0x80, 0) << "nothing more to read";
}

TEST_F(SbTest, NoAnswerWhereNoCardSits) {
    start();
    base = 0x230;
    EXPECT_FALSE(reset_dsp());
}

TEST_F(SbTest, NoAnswerWhenTheMachineHasNone) {
    MachineOptions options;
    options.sb = false;
    start(options);
    EXPECT_FALSE(reset_dsp());
}

TEST_F(SbTest, BusyWhileHeldInReset) {
    start();
    port_out8(uint16_t(base + 0x6), 1);
    EXPECT_NE(port_in8(uint16_t(base + 0xC)) & 0x80, 0);
    port_out8(uint16_t(base + 0x6), 0);
    EXPECT_EQ(port_in8(uint16_t(base + 0xC)) & 0x80, 0);
}

TEST_F(SbTest, VersionAndSpeakerStatus) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0xE1);
    EXPECT_EQ(read_dsp(), 2);
    EXPECT_EQ(read_dsp(), 1);
    write_dsp(0xD8);
    EXPECT_EQ(read_dsp(), 0x00) << "the speaker is off after a reset";
    write_dsp(0xD1);
    write_dsp(0xD8);
    EXPECT_EQ(read_dsp(), 0xFF);
    write_dsp(0xD3);
    write_dsp(0xD8);
    EXPECT_EQ(read_dsp(), 0x00);
}

// Everything the DSP has to read now, in order.
std::vector<uint8_t> read_all() {
    std::vector<uint8_t> bytes;
    while ((port_in8(uint16_t(base + 0xE)) & 0x80) != 0 && bytes.size() < 64) bytes.push_back(port_in8(uint16_t(base + 0xA)));
    return bytes;
}

// The commands of the DSP 2.01, with the parameter bytes each takes and
// how many bytes it answers (the answers' values are checked elsewhere).
struct CommandCase {
    uint8_t command;
    int parameters;
    size_t answers;
};
const CommandCase DSP_201_COMMANDS[] = {
    {0x10, 1, 0}, {0x14, 2, 0}, {0x16, 2, 0}, {0x17, 2, 0}, {0x1C, 0, 0}, {0x1F, 0, 0}, {0x20, 0, 1},
    {0x24, 2, 0}, {0x2C, 0, 0}, {0x30, 0, 0}, {0x31, 0, 0}, {0x32, 0, 0}, {0x33, 0, 0}, {0x34, 0, 0},
    {0x35, 0, 0}, {0x36, 0, 0}, {0x37, 0, 0}, {0x38, 1, 0}, {0x40, 1, 0}, {0x48, 2, 0}, {0x74, 2, 0},
    {0x75, 2, 0}, {0x76, 2, 0}, {0x77, 2, 0}, {0x7D, 0, 0}, {0x7F, 0, 0}, {0x80, 2, 0}, {0x90, 0, 0},
    {0x91, 0, 0}, {0x98, 0, 0}, {0x99, 0, 0}, {0xD0, 0, 0}, {0xD1, 0, 0}, {0xD3, 0, 0}, {0xD4, 0, 0},
    {0xD8, 0, 1}, {0xDA, 0, 0}, {0xE0, 1, 1}, {0xE1, 0, 2}, {0xE2, 1, 0}, {0xE4, 1, 0}, {0xE8, 0, 1},
    {0xF2, 0, 0},
};

// Every parameter byte is 0xE1, the version command: taken as a command it
// would answer 2, 1. After the command and its parameters comes a real
// 0xE1, which must be understood.
TEST_F(SbTest, EveryCommandTakesItsParametersAsData) {
    start();
    port_out8(0x21, uint8_t(port_in8(0x21) | (1 << IRQ)));  // 0xF2 interrupts
    for (const CommandCase& c : DSP_201_COMMANDS) {
        ASSERT_TRUE(reset_dsp());
        write_dsp(c.command);
        for (int i = 0; i < c.parameters; ++i) write_dsp(0xE1);
        write_dsp(0xE1);
        std::vector<uint8_t> answer = read_all();
        ASSERT_EQ(answer.size(), c.answers + 2) << "command " << std::hex << int(c.command);
        EXPECT_EQ(answer[c.answers], 2) << "command " << std::hex << int(c.command);
        EXPECT_EQ(answer[c.answers + 1], 1) << "command " << std::hex << int(c.command);
    }
}

// Any other byte is no command of a 2.01, so it takes nothing and the next
// byte is a command again.
TEST_F(SbTest, BytesThatAreNoCommandTakeNoParameters) {
    start();
    port_out8(0x21, uint8_t(port_in8(0x21) | (1 << IRQ)));
    for (int command = 0; command < 256; ++command) {
        bool known = false;
        for (const CommandCase& c : DSP_201_COMMANDS) known = known || c.command == command;
        if (known) continue;
        ASSERT_TRUE(reset_dsp());
        write_dsp(uint8_t(command));
        write_dsp(0xE1);
        EXPECT_EQ(read_all(), (std::vector<uint8_t>{2, 1})) << "byte " << std::hex << command;
    }
}

TEST_F(SbTest, IdentificationAndTestRegisterAnswers) {
    start();
    ASSERT_TRUE(reset_dsp());
    for (uint8_t value : {0x00, 0x5A, 0xE1, 0xFF}) {
        write_dsp(0xE0);
        write_dsp(value);
        EXPECT_EQ(read_dsp(), uint8_t(~value)) << "identification answers the byte inverted";
        write_dsp(0xE4);
        write_dsp(value);
        write_dsp(0xE8);
        EXPECT_EQ(read_dsp(), value) << "the test register gives back what was written";
    }
}

// The 0xAA comes a real DSP's start-up time after the reset ends: on the
// machine's clock, and never sooner than that many ISA bus cycles.
TEST_F(SbTest, TheResetAnswerComesAfterTheDspsDelay) {
    start();
    struct Case {
        uint64_t after_us;
        bool answered;
    };
    const Case cases[] = {{0, false}, {1, false}, {50, false}, {99, false}, {100, true}, {250, true}};
    for (const Case& c : cases) {
        port_out8(uint16_t(base + 0x6), 1);
        clock_advance_us(3);
        port_out8(uint16_t(base + 0x6), 0);
        clock_advance_us(c.after_us);
        bool available = (port_in8(uint16_t(base + 0xE)) & 0x80) != 0;
        EXPECT_EQ(available, c.answered) << c.after_us << " us after the reset";
        uint8_t data = port_in8(uint16_t(base + 0xA));
        EXPECT_EQ(data == 0xAA, c.answered) << c.after_us << " us after the reset";
        clock_advance_us(200);
        read_all();
    }
}

TEST_F(SbTest, ANewResetStartsTheDelayAgain) {
    start();
    port_out8(uint16_t(base + 0x6), 1);
    port_out8(uint16_t(base + 0x6), 0);
    clock_advance_us(60);
    port_out8(uint16_t(base + 0x6), 1);
    clock_advance_us(10);
    port_out8(uint16_t(base + 0x6), 0);
    clock_advance_us(80);
    EXPECT_EQ(port_in8(uint16_t(base + 0xE)) & 0x80, 0) << "150 us after the first reset, 80 after the second";
    clock_advance_us(20);
    EXPECT_NE(port_in8(uint16_t(base + 0xE)) & 0x80, 0);
    EXPECT_EQ(port_in8(uint16_t(base + 0xA)), 0xAA);
    EXPECT_EQ(port_in8(uint16_t(base + 0xE)) & 0x80, 0) << "one answer for the two resets";
}

// With the clock standing still, only the bus time of the polling itself
// passes: a microsecond an access, so the hundredth read finds the answer.
TEST_F(SbTest, PollingAloneTakesTheBusTimeOfItsReads) {
    start();
    port_out8(uint16_t(base + 0x6), 1);
    port_out8(uint16_t(base + 0x6), 0);
    int reads = 0;
    while (reads < 12000) {
        ++reads;
        if (port_in8(uint16_t(base + 0xE)) & 0x80) break;
    }
    EXPECT_EQ(reads, 100);
    EXPECT_EQ(port_in8(uint16_t(base + 0xA)), 0xAA);
}

struct BlockCase {
    uint32_t length;
    uint8_t time_constant;
};

class SbBlockTest : public SbTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SbBlockTest, OneInterruptAfterTheBlockAtTheTimeConstantsRate) {
    const uint32_t n = GetParam().length;
    const uint32_t period_us = 256 - GetParam().time_constant;  // 1,000,000 / (256 - tc) Hz
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0xD1);
    write_dsp(0x40);
    write_dsp(GetParam().time_constant);
    program_dma(0x20000, n);
    install_handler();
    uint64_t t0 = clock_now_us();
    start_block(n);
    run_until_us(t0 + uint64_t(n) * period_us - 1);
    EXPECT_EQ(handler_log.calls, 0) << "not before the last sample has played";
    run_until_us(t0 + uint64_t(n) * period_us);
    EXPECT_EQ(handler_log.calls, 1);
    run_until_us(t0 + 3 * uint64_t(n) * period_us + 10000);
    EXPECT_EQ(handler_log.calls, 1) << "a single-cycle block interrupts once";
    EXPECT_FALSE(handler_log.interrupts_were_enabled) << "the handler runs with interrupts disabled";
}

INSTANTIATE_TEST_SUITE_P(Blocks, SbBlockTest,
                         ::testing::Values(BlockCase{1, 0x00}, BlockCase{100, 0xA5}, BlockCase{1000, 0xD3},
                                           BlockCase{65536, 0xCE}));

TEST_F(SbTest, TheBlockPlaysTheBytesFromMemoryAtTheirRate) {
    start_with_capture("sb_bytes");
    ASSERT_TRUE(reset_dsp());
    write_dsp(0xD1);
    write_dsp(0x40);
    write_dsp(0xCE);  // 20,000 Hz: a byte every 50 us
    const uint8_t bytes[] = {0x80, 0xC0, 0x40, 0xFF, 0x00, 0xA0};
    for (uint32_t i = 0; i < sizeof bytes; ++i) mem_write8(0x30000 + i, bytes[i]);
    program_dma(0x30000, sizeof bytes);
    uint64_t t0 = clock_now_us();
    start_block(sizeof bytes);
    run_until_us(t0 + 2000);
    sound_test::Capture capture = finish_capture();
    ASSERT_TRUE(capture.valid);
    // Byte k sounds from t0 + 50k us on, as (byte - 128) << 8 in both channels.
    for (uint32_t k = 0; k < sizeof bytes; ++k) {
        uint64_t frame = (t0 + 50 * k) * OUTPUT_RATE / 1000000 + 1;  // the first frame at or after its start
        int16_t expected = int16_t((int(bytes[k]) - 128) * 256);
        EXPECT_EQ(capture.left[frame], expected) << "byte " << k;
        EXPECT_EQ(capture.right[frame], expected) << "byte " << k;
    }
    uint64_t after = (t0 + 50 * sizeof bytes) * OUTPUT_RATE / 1000000 + 2;
    EXPECT_EQ(capture.left[after], 0) << "back to the centre after the block";
}

// A note halted on a low level: what played is in the capture sample for
// sample, and the level left standing then dies away to 0.
TEST_F(SbTest, AHaltedNotesLevelSettlesToZero) {
    start_with_capture("sb_settle");
    ASSERT_TRUE(reset_dsp());
    write_dsp(0xD1);
    write_dsp(0x40);
    write_dsp(0xCE);  // a byte every 50 us
    // 100 ms of a 500 Hz square wave, then the level of byte 0x32.
    std::vector<uint8_t> bytes(4000, 0x32);
    for (uint32_t i = 0; i < 2000; ++i) bytes[i] = (i % 40) < 20 ? 0xC0 : 0x40;
    for (uint32_t i = 0; i < bytes.size(); ++i) mem_write8(0x30000 + i, bytes[i]);
    program_dma(0x30000, uint32_t(bytes.size()));
    uint64_t t0 = clock_now_us();
    start_block(uint32_t(bytes.size()));
    uint64_t halt_us = t0 + 150000;
    run_until_us(halt_us);
    write_dsp(0xD0);
    run_until_us(halt_us + 700000);
    sound_test::Capture capture = finish_capture();
    ASSERT_TRUE(capture.valid);

    const int held = (0x32 - 128) * 256;  // -19,968
    uint64_t first = t0 * OUTPUT_RATE / 1000000 + 1;
    uint64_t halt_frame = halt_us * OUTPUT_RATE / 1000000;
    for (uint64_t f = first; f < halt_frame; ++f) {
        int expected = (int(bytes[(frame_time_us(f) - t0) / 50]) - 128) * 256;
        ASSERT_EQ(capture.left[f], expected) << "frame " << f << ": the tone plays as it is";
    }
    EXPECT_NEAR(capture.left[halt_frame + 1], held, 1000) << "no click at the halt";
    // 4 Hz: after 40 ms the level is down to 1/e of itself.
    uint64_t tau_frame = halt_frame + OUTPUT_RATE * 40 / 1000;
    EXPECT_NEAR(capture.left[tau_frame], held * 0.3679, 300);
    for (uint64_t f = halt_frame + 2; f < capture.frames(); ++f)
        ASSERT_LE(std::abs(capture.left[f]), std::abs(capture.left[f - 1])) << "frame " << f << ": only dies away";
    uint64_t settled = halt_frame + OUTPUT_RATE / 2;
    ASSERT_LT(settled, capture.frames());
    for (uint64_t f = settled; f < capture.frames(); ++f) {
        ASSERT_EQ(capture.left[f], 0) << "frame " << f << ": half a second after the halt";
        ASSERT_EQ(capture.right[f], 0) << "frame " << f;
    }
}

TEST_F(SbTest, SilentWithTheSpeakerOff) {
    start_with_capture("sb_speaker");
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    for (uint32_t i = 0; i < 200; ++i) mem_write8(0x30000 + i, 0xF0);
    program_dma(0x30000, 200);
    install_handler();
    uint64_t t0 = clock_now_us();
    start_block(200);
    run_until_us(t0 + 20000);
    EXPECT_EQ(handler_log.calls, 1) << "the transfer runs all the same";
    sound_test::Capture capture = finish_capture();
    ASSERT_TRUE(capture.valid);
    for (int16_t sample : capture.left) ASSERT_EQ(sample, 0);
}

TEST_F(SbTest, AMaskedLineDeliversNothingUntilUnmasked) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    program_dma(0x20000, 10);
    install_handler();
    port_out8(0x21, uint8_t(port_in8(0x21) | (1 << IRQ)));
    uint64_t t0 = clock_now_us();
    start_block(10);
    run_until_us(t0 + 5000);
    EXPECT_EQ(handler_log.calls, 0);
    port_out8(0x21, uint8_t(port_in8(0x21) & ~(1 << IRQ)));
    run_until_us(t0 + 5001);
    EXPECT_EQ(handler_log.calls, 1) << "the request waited at the controller";
}

TEST_F(SbTest, InterruptsDisabledHoldTheHandlerBack) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    program_dma(0x20000, 10);
    install_handler();
    uint64_t t0 = clock_now_us();
    start_block(10);
    cpu_disable_interrupts();
    run_until_us(t0 + 5000);
    EXPECT_EQ(handler_log.calls, 0);
    cpu_enable_interrupts();
    run_until_us(t0 + 5001);
    EXPECT_EQ(handler_log.calls, 1);
}

TEST_F(SbTest, AMaskedDmaChannelStallsTheDspWithoutAnInterrupt) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    program_dma(0x20000, 10);  // the channel ends its transfer after 10 bytes
    install_handler();
    uint64_t t0 = clock_now_us();
    start_block(20);           // the DSP wants 20
    run_until_us(t0 + 20000);
    EXPECT_EQ(handler_log.calls, 0);
    program_dma(0x20000, 10);  // the missing 10 come
    run_until_us(t0 + 40000);
    EXPECT_EQ(handler_log.calls, 1);
}

TEST_F(SbTest, HaltAndContinue) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    program_dma(0x20000, 100);
    install_handler();
    uint64_t t0 = clock_now_us();
    start_block(100);  // 5 ms
    run_until_us(t0 + 1000);
    write_dsp(0xD0);
    run_until_us(t0 + 20000);
    EXPECT_EQ(handler_log.calls, 0) << "halted";
    write_dsp(0xD4);
    run_until_us(t0 + 20000 + 4000 - 1);
    EXPECT_EQ(handler_log.calls, 0) << "four milliseconds of the block were left";
    run_until_us(t0 + 20000 + 4000);
    EXPECT_EQ(handler_log.calls, 1);
}

// The program's chaining: the handler starts the next block, so two blocks
// play back to back.
uint32_t chained_length = 0;
void chaining_handler() {
    acknowledging_handler();
    if (handler_log.calls == 1) {
        program_dma(0x20000, chained_length);
        start_block(chained_length);
    }
}

TEST_F(SbTest, AHandlerChainsTheNextBlockWithoutAGap) {
    start();
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xD3);  // 45 us a byte
    chained_length = 200;
    program_dma(0x20000, chained_length);
    cpu_disable_interrupts();
    set_vector(IRQ + 8, chaining_handler);
    port_out8(0x21, uint8_t(port_in8(0x21) & ~(1 << IRQ)));
    cpu_enable_interrupts();
    uint64_t t0 = clock_now_us();
    start_block(chained_length);
    run_until_us(t0 + 200 * 45);
    run_until_us(t0 + 2 * 200 * 45);
    ASSERT_EQ(handler_log.calls, 2);
    EXPECT_EQ(handler_log.times[1] - handler_log.times[0], 200u * 45);
}

// Without the acknowledge at base+0xE the DSP's line stays up: the next
// block's end makes no new edge, so no second interrupt.
int unacknowledged_calls = 0;
void handler_without_acknowledge() {
    ++unacknowledged_calls;
    port_out8(0x20, 0x20);
}

TEST_F(SbTest, WithoutTheAcknowledgeNoFurtherInterrupt) {
    start();
    unacknowledged_calls = 0;
    ASSERT_TRUE(reset_dsp());
    write_dsp(0x40);
    write_dsp(0xCE);
    cpu_disable_interrupts();
    set_vector(IRQ + 8, handler_without_acknowledge);
    port_out8(0x21, uint8_t(port_in8(0x21) & ~(1 << IRQ)));
    cpu_enable_interrupts();
    for (int block = 0; block < 2; ++block) {
        program_dma(0x20000, 10);
        start_block(10);
        run_until_us(clock_now_us() + 1000);
    }
    EXPECT_EQ(unacknowledged_calls, 1);
    port_in8(uint16_t(base + 0xE));
    program_dma(0x20000, 10);
    start_block(10);
    run_until_us(clock_now_us() + 1000);
    EXPECT_EQ(unacknowledged_calls, 2) << "acknowledged, the next block interrupts again";
}

}  // namespace
