// Auditioning: the computer keyboard as a two-row piano keyboard, the pitch
// of a key, playing the highlighted sample on the configured card, and the
// UltraSound's sample memory.
#pragma once
#include <cstdint>

constexpr int NOTE_KEYS = 36;
// Indexed by key number (a-z 0-25, 0-9 26-35); a period of 0 plays nothing.
extern const uint16_t note_period_table[NOTE_KEYS];
extern const uint16_t note_octave_table[NOTE_KEYS];

// The rate a key plays a sample of `rate` Hz at, from its period and
// octave offset and base_octave; 0 when there is no such rate (a rate of 0,
// or a period and rate whose quotient leaves no pitch).
uint32_t note_hz(uint32_t period, uint8_t octave_offset, uint32_t rate);

// What the Sound Blaster plays: its time constant covers 3,906 Hz upward,
// and the DSP's single-cycle output goes up to 23 kHz. The time constant
// rounds the rate up (1,000,000 / hz truncates), so the highest is that of
// time constant 212, 22,727 Hz; 213 would already play 23,256 Hz.
constexpr uint32_t SB_LOWEST_HZ = 3906;
constexpr uint32_t SB_HIGHEST_HZ = 22727;
// The most of a sample the Sound Blaster plays: one sample_buffer.
constexpr uint32_t SB_LONGEST_SAMPLE = 65534;

// Plays entry `index` at the key's pitch until the next key or the end of
// the sample. The key stays in the keyboard buffer.
void play_note(uint16_t index, uint32_t period, uint8_t octave_offset);

// Copies entry `index` into UltraSound memory unless it is there already.
// When it does not fit, the samples uploaded last are given up until it
// does (with make_room), or it is left out. True when it is in the card.
bool upload_sample(uint16_t index, bool make_room = true);
// Every sample of non-zero length, in table order; a sample that does not
// fit in what is left is not uploaded now but when it is first played.
void upload_all_samples();
// Another module has replaced the one whose samples the card holds: its
// memory is free again, counted anew by a fresh probe.
void gus_start_afresh();
