// The sound settings and auditioning state of the program, one instance each.
#pragma once
#include <cstdint>

enum OutputDevice : uint8_t { DEVICE_NONE = 0, DEVICE_ULTRASOUND = 1, DEVICE_SOUND_BLASTER = 2 };

// From the configuration block.
extern uint8_t output_device;  // an OutputDevice
extern uint8_t gus_load_all;
extern uint16_t gus_port;
extern uint16_t sb_port;
extern uint8_t sb_irq;
extern uint8_t sb_dma;

// Auditioning.
extern uint8_t base_octave;    // 0 to 6, 3 at start
extern uint8_t master_volume;  // 255 at start

// The scope.
extern uint8_t scope_on;          // 1 at start
extern uint8_t scope_glyph_base;  // 0xC0 at start, 1 once names use the line-drawing codes

// UltraSound memory bookkeeping.
extern uint32_t gus_next_address;
extern uint32_t gus_free_bytes;

// Back to the values at program start (tests start from a clean state).
void reset_sound_state();
