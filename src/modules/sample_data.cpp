#include "modules/sample_data.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define WAVEPICK_HAS_AVX2_PATH 1
#endif

#include "modules/module_loader.h"

FileHandle sample_source(const SampleEntry& entry) { return entry.in_image ? module_image : module_file; }

namespace {

// The running sums run sixteen bytes at a time where the host has SSE2:
// one byte at a time they cost more than reading and writing the file do
// for long delta-coded samples. Within a vector the sum is built by adding
// the vector shifted up by one, two, four and eight bytes (two, four and
// eight for 16-bit values); the sum carried in from before is then added
// to every lane. The vector's own last lane, its total, is added to the
// carry for the next vector: the same as taking the last lane after the
// carry, but the carry waits on one add a vector, not on a shuffle chain.

#if defined(WAVEPICK_HAS_AVX2_PATH)
// Where the processor has AVX2, thirty-two bytes at a time: the shifts
// stay within each sixteen-byte half, so the low half's total is then
// added to the high half, and the vector's total is the sum of the two
// halves' totals. Each takes whole vectors from bytes[*at] on, moves *at
// past them and returns the sum carried on.
bool has_avx2() {
    static const bool present = __builtin_cpu_supports("avx2");
    return present;
}

__attribute__((target("avx2"))) uint8_t running_sum8_avx2(uint8_t* bytes, uint32_t count, uint32_t* at,
                                                          uint8_t sum, uint8_t flip) {
    const __m256i last_byte = _mm256_set1_epi8(15);
    const __m256i flips = _mm256_set1_epi8(char(flip));
    __m256i carry = _mm256_set1_epi8(char(sum));
    uint32_t i = *at;
    for (; i + 32 <= count; i += 32) {
        __m256i* where = reinterpret_cast<__m256i*>(bytes + i);
        __m256i v = _mm256_loadu_si256(where);
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 1));
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
        const __m256i halves = _mm256_shuffle_epi8(v, last_byte);  // each half's total in all its bytes
        v = _mm256_add_epi8(v, _mm256_permute2x128_si256(halves, halves, 0x08));  // low half's total, high half
        const __m256i total = _mm256_add_epi8(halves, _mm256_permute2x128_si256(halves, halves, 0x01));
        _mm256_storeu_si256(where, _mm256_xor_si256(_mm256_add_epi8(v, carry), flips));
        carry = _mm256_add_epi8(carry, total);
    }
    *at = i;
    return uint8_t(_mm256_extract_epi8(carry, 0));
}

__attribute__((target("avx2"))) uint16_t running_sum16_avx2(uint8_t* bytes, uint32_t values, uint32_t* at,
                                                            uint16_t sum, uint16_t flip) {
    const __m256i last_word = _mm256_set1_epi16(0x0F0E);  // bytes 14 and 15 of each half
    const __m256i flips = _mm256_set1_epi16(int16_t(flip));
    __m256i carry = _mm256_set1_epi16(int16_t(sum));
    uint32_t i = *at;
    for (; i + 16 <= values; i += 16) {
        __m256i* where = reinterpret_cast<__m256i*>(bytes + 2 * i);
        __m256i v = _mm256_loadu_si256(where);
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        const __m256i halves = _mm256_shuffle_epi8(v, last_word);
        v = _mm256_add_epi16(v, _mm256_permute2x128_si256(halves, halves, 0x08));
        const __m256i total = _mm256_add_epi16(halves, _mm256_permute2x128_si256(halves, halves, 0x01));
        _mm256_storeu_si256(where, _mm256_xor_si256(_mm256_add_epi16(v, carry), flips));
        carry = _mm256_add_epi16(carry, total);
    }
    *at = i;
    return uint16_t(_mm256_extract_epi16(carry, 0));
}
#endif

// Replaces each of `count` bytes by the 8-bit running sum up to it, started
// from `sum`, with the bits of `flip` turned (0x80 turns the sign); returns
// the last sum.
uint8_t running_sum8(uint8_t* bytes, uint32_t count, uint8_t sum, uint8_t flip) {
    uint32_t i = 0;
#if defined(WAVEPICK_HAS_AVX2_PATH)
    if (has_avx2()) sum = running_sum8_avx2(bytes, count, &i, sum, flip);
#endif
#if defined(__SSE2__)
    const __m128i flips = _mm_set1_epi8(char(flip));
    __m128i carry = _mm_set1_epi8(char(sum));
    for (; i + 16 <= count; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(bytes + i);
        __m128i v = _mm_loadu_si128(at);
        v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        // Byte 15 to every lane: paired up as word 7, then word 7 and dword 3 spread.
        const __m128i total = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_add_epi8(v, carry), flips));
        carry = _mm_add_epi8(carry, total);
    }
    sum = uint8_t(_mm_cvtsi128_si32(carry));
#endif
    for (; i < count; ++i) {
        sum = uint8_t(sum + bytes[i]);
        bytes[i] = uint8_t(sum ^ flip);
    }
    return sum;
}

// The same for `values` little-endian 16-bit values (0x8000 turns the sign).
uint16_t running_sum16(uint8_t* bytes, uint32_t values, uint16_t sum, uint16_t flip) {
    uint32_t i = 0;
#if defined(WAVEPICK_HAS_AVX2_PATH)
    if (has_avx2()) sum = running_sum16_avx2(bytes, values, &i, sum, flip);
#endif
#if defined(__SSE2__)
    const __m128i flips = _mm_set1_epi16(int16_t(flip));
    __m128i carry = _mm_set1_epi16(int16_t(sum));
    for (; i + 8 <= values; i += 8) {
        __m128i* at = reinterpret_cast<__m128i*>(bytes + 2 * i);
        __m128i v = _mm_loadu_si128(at);
        v = _mm_add_epi16(v, _mm_slli_si128(v, 2));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi16(v, _mm_slli_si128(v, 8));
        // Word 7 to every lane: to words 4-7, then dword 3 spread.
        const __m128i total = _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_add_epi16(v, carry), flips));
        carry = _mm_add_epi16(carry, total);
    }
    sum = uint16_t(_mm_cvtsi128_si32(carry));
#endif
    for (; i < values; ++i) {
        uint8_t* value = bytes + 2 * i;
        sum = uint16_t(sum + (value[0] | (value[1] << 8)));
        const uint16_t stored = uint16_t(sum ^ flip);
        value[0] = uint8_t(stored);
        value[1] = uint8_t(stored >> 8);
    }
    return sum;
}

}  // namespace

void decode_piece(const SampleEntry& entry, DeltaState& state, uint8_t* bytes, uint32_t count, bool turn_sign) {
    // The sign is turned as the sums are stored: one pass over the piece.
    if (entry.delta_coded && entry.sixteen_bit) {
        // A last odd byte stays as it is.
        state.sum16 = running_sum16(bytes, count / 2, state.sum16, turn_sign ? 0x8000 : 0);
    } else if (entry.delta_coded) {
        state.sum8 = running_sum8(bytes, count, state.sum8, turn_sign ? 0x80 : 0);
    } else if (entry.packed && !entry.sixteen_bit) {
        running_sum8(bytes, count, 0, turn_sign ? 0x80 : 0);
    } else {
        // A packed 16-bit sample sums bytes but turns the sign of words.
        if (entry.packed) running_sum8(bytes, count, 0, 0);
        if (turn_sign) flip_sample_sign(entry, bytes, count);
    }
}

static_assert(std::endian::native == std::endian::little, "the word-wide sign flip assumes a little-endian host");

void flip_sample_sign(const SampleEntry& entry, uint8_t* bytes, uint32_t count) {
    // Eight bytes at a time: a byte loop costs more than the file copy does
    // for long samples.
    const uint64_t top_bits = entry.sixteen_bit ? 0x8000800080008000 : 0x8080808080808080;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        word ^= top_bits;
        std::memcpy(bytes + i, &word, sizeof word);
    }
    if (entry.sixteen_bit) {
        for (i += 1; i < count; i += 2) bytes[i] ^= 0x80;
    } else {
        for (; i < count; ++i) bytes[i] ^= 0x80;
    }
}

uint32_t top_bytes_of_frames(const SampleEntry& entry, uint8_t* bytes, uint32_t count) {
    const uint32_t step = frame_bytes(entry);
    const uint32_t top = entry.sixteen_bit ? 1 : 0;
    const uint32_t frames = count / step;
    if (step == 1) return frames;
    for (uint32_t f = 0; f < frames; ++f) bytes[f] = bytes[f * step + top];
    return frames;
}
