// The bytes written in front of the sample data for each save format. All
// numbers are little-endian; every byte not set is 0. Each header is built
// in a buffer and written with one call.
#pragma once
#include <cstdint>

#include "modules/sample_table.h"
#include "platform/platform.h"

constexpr uint32_t ST3_HEADER_BYTES = 80;
constexpr uint32_t FAR_HEADER_BYTES = 55;
constexpr uint32_t XTRACKER_HEADER_BYTES = 55;
constexpr uint32_t WAV_HEADER_BYTES = 44;
constexpr uint32_t VOC_HEADER_BYTES = 32;
// A 16-bit or stereo sample takes the VOC sound block of version 1.20
// (type 9), which states rate, width and channels itself.
constexpr uint32_t VOC_WIDE_HEADER_BYTES = 42;
constexpr uint32_t VOC_WIDE_BLOCK_FIELDS = 12;  // rate, bits, channels, codec, reserved
constexpr uint8_t VOC_BLOCK_WIDE_SOUND = 9;

// The largest size a VOC block can state in its 24-bit size field.
constexpr uint32_t VOC_MAX_BLOCK_SIZE = 0xFFFFFF;
// The sound data of the first block: its size field also counts the time
// constant and the pack type in front of the data.
constexpr uint32_t VOC_FIRST_BLOCK_DATA = VOC_MAX_BLOCK_SIZE - 2;
constexpr uint8_t VOC_BLOCK_SOUND = 1;
constexpr uint8_t VOC_BLOCK_CONTINUE = 2;

// Why the format's header cannot describe the entry's data (a 16-bit or a
// stereo sample in a format that has no mark for it), as the status line
// shows it; nullptr when it can. The reasons come from the formats' own
// documents: an X-Tracker sample file has no 16-bit or stereo mark, and a
// Farandole sample file marks 16 bits but has no stereo mark.
const char* header_refusal(const SampleEntry& entry, uint8_t format);

// The bytes of the header in front of the data; for the VOC format it
// depends on the sample (VOC_HEADER_BYTES or VOC_WIDE_HEADER_BYTES).
uint32_t header_bytes(const SampleEntry& entry, uint8_t format);

// Whether the format holds 16-bit data signed whatever the output setting
// says: WAV and VOC define 16-bit PCM as signed, and a Farandole sample
// holds signed data.
bool format_holds_signed_16_bit(uint8_t format);

// Each writer puts its header at the current position of `file` (its start)
// and tells whether every byte reached the file.
bool write_st3_header(const SampleEntry& entry, FileHandle file);
bool write_far_header(const SampleEntry& entry, FileHandle file);
bool write_xtracker_header(const SampleEntry& entry, FileHandle file);
// The WAV header's RIFF size counts the loop chunk when `with_loop` asks
// for it and the entry has a loop (write_wav_loop_chunk).
bool write_wav_header(const SampleEntry& entry, FileHandle file, bool with_loop = false);
// The same with `after_data` bytes of chunks behind the data (the pad byte
// included) counted in the RIFF size; wav_chunks_fit tells whether that
// size fits its 32 bits.
bool write_wav_header_with_chunks(const SampleEntry& entry, FileHandle file, uint64_t after_data);
bool wav_chunks_fit(const SampleEntry& entry, uint64_t after_data);
bool write_voc_header(const SampleEntry& entry, FileHandle file);

// The loop points of a looping sample in its WAV file: a "smpl" chunk
// after the data, which samplers and editors read. The chunk states the
// first and the last frame played (inclusive), the end cut to the sample's
// length. False when the entry does not loop or its loop holds no frame of
// the data.
constexpr uint32_t WAV_LOOP_CHUNK_BYTES = RIFF_SMPL_CHUNK_BYTES;  // tag, size, one loop
bool wav_loop_points(const SampleEntry& entry, uint32_t& first, uint32_t& last);
// Whether the WAV file of the entry can carry its loop chunk: false when
// the RIFF size would not fit its 32 bits.
bool wav_loop_fits(const SampleEntry& entry);
// Writes the loop chunk at the current position, behind the data (a pad
// byte first when the data is odd-sized); nothing for an entry without a
// loop. True when every byte reached the file.
bool write_wav_loop_chunk(const SampleEntry& entry, FileHandle file);

// Four bytes, least significant first, as two 16-bit words, low word first.
bool write_u32(uint32_t value, FileHandle file);

// The VOC time-constant byte for a rate: 256 - 1,000,000 / rate. Rates the
// byte cannot describe take the nearest one it can: up to 3,906 Hz (and 0)
// the slowest, 1 (3,921 Hz; 0 states no rate); above 1,000,000 Hz the
// fastest, 255.
uint8_t voc_time_constant(uint32_t rate);

// The size field of the first VOC sound block: length + 2 while that fits
// 24 bits, else the largest block; the rest of the data then follows in
// continuation blocks (write_voc_continue_block).
uint32_t voc_first_block_size(uint32_t length);
// The same for the type 9 block of a 16-bit or stereo sample, whose fields
// take 12 bytes. Its blocks hold whole frames: at most
// VOC_FIRST_WIDE_BLOCK_DATA bytes of data in the first, VOC_WIDE_BLOCK_DATA
// in each continuation block.
constexpr uint32_t VOC_FIRST_WIDE_BLOCK_DATA = (VOC_MAX_BLOCK_SIZE - VOC_WIDE_BLOCK_FIELDS) & ~3u;
constexpr uint32_t VOC_WIDE_BLOCK_DATA = VOC_MAX_BLOCK_SIZE & ~3u;
uint32_t voc_first_wide_block_size(uint32_t length);
// A continuation block header (type 2 and a 24-bit size) for the next
// `data_bytes` (at most VOC_MAX_BLOCK_SIZE) of sound data.
bool write_voc_continue_block(uint32_t data_bytes, FileHandle file);
