// The program's own driver for the Gravis UltraSound's GF1: initialisation,
// detection, the DRAM probe, peek/poke/upload, the pitch of voice 0 and a
// polled play loop. Everything goes through the card's I/O ports.
#pragma once
#include <array>
#include <cstdint>

// Linear volume 0-255 to the GF1's logarithmic volume (exponent in bits
// 12-15, mantissa in bits 4-11); only the high byte reaches the card.
extern const std::array<uint16_t, 256> gus_volume_table;

// The parameters of the voice being played.
struct GusVoice {
    uint32_t current_address = 0;
    uint32_t loop_address = 0;
    uint32_t end_address = 0;
    uint8_t voice = 0;
    uint8_t voice_mode = 0;  // 0x00 play once, 0x08 loop
    uint8_t volume_index = 0;
};
extern GusVoice gus_voice;

// The ports derived from gus_port by gus_reset.
extern uint16_t gus_register_select_port;  // p+0x103
extern uint16_t gus_dram_data_port;        // p+0x107
extern uint16_t gus_data_low_port;         // p+0x104
extern uint16_t gus_data_high_port;        // p+0x105

constexpr uint8_t GUS_VOICE_STOPPED = 0x01;
constexpr uint8_t GUS_VOICE_STOP = 0x02;
constexpr uint8_t GUS_VOICE_LOOP = 0x08;

void gus_reset();
void gus_delay(uint16_t units);
// 0 when a card answers, 1 when not.
uint8_t gus_detect();
// The highest of 0x3FC00, 0x7FC00, 0xBFC00, 0xFFC00 that keeps a written
// byte, or 0.
uint32_t gus_probe_memory();
uint8_t gus_peek(uint32_t address);
void gus_poke(uint32_t address, uint8_t value);
// count at least 1.
void gus_upload(uint32_t address, const uint8_t* buffer, uint16_t count);
void gus_set_frequency(uint8_t voice, uint32_t hz);
// Plays voice 0 until a key is waiting or a sample that does not loop has
// ended; returns with the voice stopped.
void gus_play(uint32_t start, uint32_t end, uint8_t volume, uint8_t looping, uint32_t loop_start,
              uint32_t loop_end);

// The highest rate gus_set_frequency can put into the 16-bit frequency
// register (44,100 Hz mixing).
constexpr uint32_t GUS_HIGHEST_HZ = 2822356;

// The current address of the selected voice's registers 0x8A/0x8B.
uint32_t gus_read_current_address();

// Driver state back to its power-on values (tests start clean).
void reset_gus_driver();
