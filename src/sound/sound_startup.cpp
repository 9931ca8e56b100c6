#include "sound/sound_startup.h"

#include "platform/platform.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "sound/sound_state.h"

namespace {

// The settings live on after the run, so a card that does not answer would
// fail every later start too: the user is told the way out.
[[noreturn]] void stop_without_the_card(const char* error) {
    console_print("%s", error);
    console_print("Run wavepick /c to choose the sound card again.\n");
    program_exit(1);
}

void start_ultrasound() {
    console_print("Using the GUS at %3XH", gus_port);
    gus_reset();
    if (gus_detect() != 0) stop_without_the_card("\nError initializing the Gravis..\n");
    // The probe's answer is kept as it is: a 1 MB card starts with
    // 1,047,552 free bytes.
    uint32_t top = gus_probe_memory();
    gus_free_bytes = top;
    console_print(" with %dK ram.\n", int(top >> 10) + 1);
    register_exit_action(gus_reset);
}

void start_sound_blaster() {
    console_print("Using SB at Base Address %3XH, IRQ: %d, DMA: %d\n", sb_port, sb_irq, sb_dma);
    // The driver takes its vectors from the first interrupt controller and
    // knows the page registers of channels 0-3 only.
    if (sb_irq > SB_HIGHEST_IRQ || sb_dma > SB_HIGHEST_DMA) {
        console_print("The SB needs an IRQ of 0-%d and a DMA channel of 0-%d.\n", SB_HIGHEST_IRQ, SB_HIGHEST_DMA);
        stop_without_the_card("Error initializing the SB..\n");
    }
    if (sb_reset_dsp() != 0) stop_without_the_card("Error initializing the SB..\n");
    sb_speaker_on();
}

}  // namespace

void sound_startup() {
    switch (output_device) {
    case DEVICE_ULTRASOUND: start_ultrasound(); break;
    case DEVICE_SOUND_BLASTER: start_sound_blaster(); break;
    default: console_print("Sound disabled..\n"); break;
    }
}
