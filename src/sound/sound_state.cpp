#include "sound/sound_state.h"

uint8_t output_device = DEVICE_NONE;
uint8_t gus_load_all = 0;
uint16_t gus_port = 0;
uint16_t sb_port = 0;
uint8_t sb_irq = 0;
uint8_t sb_dma = 0;
uint8_t base_octave = 3;
uint8_t master_volume = 255;
uint8_t scope_on = 1;
uint8_t scope_glyph_base = 0xC0;
uint32_t gus_next_address = 0;
uint32_t gus_free_bytes = 0;

void reset_sound_state() {
    output_device = DEVICE_NONE;
    gus_load_all = 0;
    gus_port = 0;
    sb_port = 0;
    sb_irq = 0;
    sb_dma = 0;
    base_octave = 3;
    master_volume = 255;
    scope_on = 1;
    scope_glyph_base = 0xC0;
    gus_next_address = 0;
    gus_free_bytes = 0;
}
