/*
 * Picks the loop a sampler would play and writes its frames out in playing order, by mapping each
 * output position to a source frame.
 */
#include "export/loop_unroll.h"

const SampleLoop* played_loop_of(const SampleMetadata& metadata) {
    const SampleLoop* loop = nullptr;
    for (const SampleLoop& l : metadata.loops) {
        if (loop == nullptr || l.sustain) loop = &l;
    }
    return loop;
}

std::vector<int32_t> unrolled_frames(const std::vector<int32_t>& own, uint32_t channels, const SampleLoop* loop,
                                     uint64_t least_frames) {
    const uint64_t frames = own.size() / channels;
    // A loop reaching past the data or with its ends reversed is ignored.
    if (loop == nullptr || loop->last >= frames || loop->first > loop->last) return own;
    const uint64_t length = uint64_t(loop->last) - loop->first + 1;
    const bool pong = loop->kind == LOOP_PING_PONG && length > 2;
    // The two turning frames are not played twice: frames 10 to 13 give 10 11 12 13 12 11, a cycle
    // of 6.
    const uint64_t cycle = pong ? 2 * length - 2 : length;
    uint64_t total = uint64_t(loop->first) + cycle;
    // Adds whole cycles, rounded up: first 10, cycle 6 and least 30 give 16 + 18 = 34.
    if (total < least_frames) total += (least_frames - total + cycle - 1) / cycle * cycle;
    std::vector<int32_t> out;
    out.reserve(size_t(total) * channels);
    out.insert(out.end(), own.begin(), own.begin() + long(size_t(loop->first) * channels));
    for (uint64_t i = loop->first; i < total; ++i) {
        const uint64_t j = (i - loop->first) % cycle;
        uint64_t from;
        if (loop->kind == LOOP_BACKWARD) {
            from = loop->last - j;
        } else {
            from = j < length ? loop->first + j : loop->last - (j - length + 1);
        }
        out.insert(out.end(), own.begin() + long(size_t(from) * channels),
                   own.begin() + long(size_t(from + 1) * channels));
    }
    return out;
}
