// The sound start-up: its console reports, the failure exits, and the
// UltraSound reset at exit.
#include <gtest/gtest.h>

#include "sound/sound_startup.h"
#include "sound_fixture.h"

namespace {

using namespace sound_fixture;

struct StartupRun {
    std::string output;
    int exit_status = -1;  // -1: the start-up returned
};

// Sound start-up on a fresh machine whose cards sit where `cards` says,
// with the configuration set by `configure`.
template <typename Configure>
StartupRun run_startup(const MachineOptions& cards, Configure configure) {
    MachineOptions options = cards;
    options.audio = false;
    headless_start(options);
    clock_set_step_per_service_us(0);
    reset_sound_state();
    reset_gus_driver();
    reset_sb_driver();
    headless_clear_line_output();
    configure();
    StartupRun run;
    try {
        sound_startup();
    } catch (const ProgramExit& exit) {
        run.exit_status = exit.status;
    }
    run.output = headless_line_output();
    return run;
}

uint8_t gf1_read8(uint16_t p, uint8_t index) {
    port_out8(uint16_t(p + 0x103), index);
    return port_in8(uint16_t(p + 0x105));
}

// The DSP's speaker status answer: 0xFF when on.
uint8_t speaker_status(uint16_t base) {
    port_out8(uint16_t(base + 0x0C), 0xD8);
    return port_in8(uint16_t(base + 0x0A));
}

TEST(SoundStartup, UltraSoundReportsItsPortAndMemory) {
    struct Case {
        uint32_t kb;
        const char* output;
        uint32_t free_bytes;
    };
    const Case cases[] = {
        {1024, "Using the GUS at 240H with 1024K ram.\n", 1047552},
        {512, "Using the GUS at 240H with 512K ram.\n", 0x7FC00},
        {256, "Using the GUS at 240H with 256K ram.\n", 0x3FC00},
    };
    for (const Case& c : cases) {
        MachineOptions cards;
        cards.gus_kb = c.kb;
        StartupRun run = run_startup(cards, [] {
            output_device = DEVICE_ULTRASOUND;
            gus_port = 0x240;
        });
        EXPECT_EQ(run.exit_status, -1);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(gus_free_bytes, c.free_bytes);
        EXPECT_EQ(gus_next_address, 0u);
        EXPECT_EQ(exit_action_count(), 1);
        EXPECT_EQ(gf1_read8(0x240, 0x4C), 0x03);
    }
}

// A card of only 4 KB: it answers at the detection address, at none of the
// probe addresses. Registers 0x43/0x44 and the DRAM port, nothing more.
struct TinyCard {
    uint8_t dram[4096] = {};
    uint8_t selected = 0;
    uint32_t address = 0;
};
TinyCard tiny;

uint8_t tiny_in8(void*, uint16_t port) {
    if (port == 0x240 + 0x107) return tiny.address < sizeof tiny.dram ? tiny.dram[tiny.address] : 0;
    return 0;
}
void tiny_out8(void*, uint16_t port, uint8_t value) {
    if (port == 0x240 + 0x103) tiny.selected = value;
    if (port == 0x240 + 0x105 && tiny.selected == 0x44) tiny.address = (tiny.address & 0xFFFF) | (uint32_t(value & 0x0F) << 16);
    if (port == 0x240 + 0x107 && tiny.address < sizeof tiny.dram) tiny.dram[tiny.address] = value;
}
void tiny_out16(void*, uint16_t port, uint16_t value) {
    if (port == 0x240 + 0x104 && tiny.selected == 0x43) tiny.address = (tiny.address & 0xF0000) | value;
}

TEST(SoundStartup, CardWithoutMemoryAtTheProbeAddressesReports1K) {
    MachineOptions cards;
    cards.gus = false;
    StartupRun run = run_startup(cards, [] {
        tiny = TinyCard{};
        PortHandler handler;
        handler.in8 = tiny_in8;
        handler.out8 = tiny_out8;
        handler.out16 = tiny_out16;
        port_claim(0x240, 0x240 + 0x107, handler);
        output_device = DEVICE_ULTRASOUND;
        gus_port = 0x240;
    });
    EXPECT_EQ(run.exit_status, -1);
    EXPECT_EQ(run.output, "Using the GUS at 240H with 1K ram.\n");
    EXPECT_EQ(gus_free_bytes, 0u);
    EXPECT_EQ(tiny.dram[0x69], 1);  // detection incremented its byte
}

TEST(SoundStartup, UltraSoundIsResetWhenTheProgramEnds) {
    run_startup({}, [] {
        output_device = DEVICE_ULTRASOUND;
        gus_port = 0x240;
    });
    port_out8(0x240 + 0x102, 0);
    port_out8(0x240 + 0x103, 0x09);
    port_out16(0x240 + 0x104, 0xF000);
    EXPECT_THROW(program_exit(0), ProgramExit);
    port_out8(0x240 + 0x102, 0);
    port_out8(0x240 + 0x103, 0x89);
    EXPECT_EQ(port_in16(0x240 + 0x104), 0);
}

// The stored settings would fail every later start too; the last line says
// how to change them.
#define CHOOSE_AGAIN "Run wavepick /c to choose the sound card again.\n"

TEST(SoundStartup, ACardThatDoesNotAnswerEndsTheProgram) {
    struct Case {
        const char* what;
        uint8_t device;
        uint16_t port;
        uint8_t irq, dma;
        const char* output;
    };
    const Case cases[] = {
        {"no UltraSound at 220", DEVICE_ULTRASOUND, 0x220, 0, 0,
         "Using the GUS at 220H\nError initializing the Gravis..\n" CHOOSE_AGAIN},
        {"no Sound Blaster at 240", DEVICE_SOUND_BLASTER, 0x240, 7, 1,
         "Using SB at Base Address 240H, IRQ: 7, DMA: 1\nError initializing the SB..\n" CHOOSE_AGAIN},
        {"an IRQ of the second controller", DEVICE_SOUND_BLASTER, 0x220, 10, 1,
         "Using SB at Base Address 220H, IRQ: 10, DMA: 1\n"
         "The SB needs an IRQ of 0-7 and a DMA channel of 0-3.\nError initializing the SB..\n" CHOOSE_AGAIN},
        {"a 16-bit DMA channel", DEVICE_SOUND_BLASTER, 0x220, 5, 5,
         "Using SB at Base Address 220H, IRQ: 5, DMA: 5\n"
         "The SB needs an IRQ of 0-7 and a DMA channel of 0-3.\nError initializing the SB..\n" CHOOSE_AGAIN},
    };
    for (const Case& c : cases) {
        StartupRun run = run_startup({}, [&] {
            output_device = c.device;
            gus_port = c.port;
            sb_port = c.port;
            sb_irq = c.irq;
            sb_dma = c.dma;
        });
        EXPECT_EQ(run.exit_status, 1) << c.what;
        EXPECT_EQ(run.output, c.output) << c.what;
        EXPECT_EQ(exit_action_count(), 0) << c.what;
    }
}

TEST(SoundStartup, SoundBlasterReportsItsSettingsAndSwitchesTheSpeakerOn) {
    StartupRun run = run_startup({}, [] {
        output_device = DEVICE_SOUND_BLASTER;
        sb_port = 0x220;
        sb_irq = 7;
        sb_dma = 1;
    });
    EXPECT_EQ(run.exit_status, -1);
    EXPECT_EQ(run.output, "Using SB at Base Address 220H, IRQ: 7, DMA: 1\n");
    EXPECT_EQ(speaker_status(0x220), 0xFF);
    EXPECT_EQ(exit_action_count(), 0);
}

TEST(SoundStartup, WithoutADeviceNoCardIsTouched) {
    for (uint8_t device : {uint8_t(DEVICE_NONE), uint8_t(7)}) {
        StartupRun run = run_startup({}, [device] {
            output_device = device;
            gus_port = 0x240;
            sb_port = 0x220;
        });
        EXPECT_EQ(run.exit_status, -1);
        EXPECT_EQ(run.output, "Sound disabled..\n");
        EXPECT_EQ(output_device, device);
        EXPECT_EQ(gf1_read8(0x240, 0x4C), 0x00);  // still held in reset since power-on
        EXPECT_EQ(speaker_status(0x220), 0x00);
        EXPECT_EQ(exit_action_count(), 0);
    }
}

}  // namespace
