/*
 * Turns a result and its module into a flat run of bytes and back. Both directions walk the same
 * fields in the same order, with nothing in the message to name them, so a field added to one must
 * be added to the other at the same place. Decoding goes through a reader whose first failure
 * sticks, builds a separate module, and hands it over only once the whole message has passed.
 */
#include "modules/fallback_reply.h"

#include <cstring>
#include <string>

#include "modules/sample_table.h"

namespace {

struct Writer {
    std::vector<uint8_t>& out;
    void u8(uint8_t v) { out.push_back(v); }
    // Low byte first on any machine: 1024 goes out as 00 04 00 00.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // Cut at the limit because decoding refuses anything longer: a title of 1500 bytes goes out as
    // length 1024 and its first 1024 bytes.
    void text(const std::string& s) {
        const uint32_t length = s.size() < FALLBACK_TEXT_LIMIT ? uint32_t(s.size()) : FALLBACK_TEXT_LIMIT;
        u32(length);
        out.insert(out.end(), s.begin(), s.begin() + length);
    }
};

// Reads from the message; every read past its end fails, and so does
// everything after it.
struct Reader {
    const uint8_t* at;
    size_t left;
    bool ok = true;

    // A failed read consumes nothing and leaves `into` as it was, so u8 and u32 then give the zero
    // they started from.
    bool take(void* into, size_t count) {
        if (!ok || count > left) return ok = false;
        if (count > 0) std::memcpy(into, at, count);
        at += count;
        left -= count;
        return true;
    }
    uint8_t u8() {
        uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    uint32_t u32() {
        uint8_t b[4] = {};
        take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // The length is checked before the string is built, so a false one allocates nothing.
    std::string text() {
        const uint32_t length = u32();
        if (!ok || length > FALLBACK_TEXT_LIMIT || length > left) {
            ok = false;
            return "";
        }
        std::string s(reinterpret_cast<const char*>(at), length);
        at += length;
        left -= length;
        return s;
    }
    bool flag() {
        const uint8_t v = u8();
        if (v > 1) ok = false;
        return v == 1;
    }
};

bool known_result(uint16_t result) { return result <= FALLBACK_LIBRARY_ERROR; }

// The fields are read in one run and `ok` is tested once after them. On false, `s` may be partly
// filled and the caller drops it.
bool read_sample(Reader& in, FallbackSample& s, int previous_index) {
    s.index = int32_t(in.u32());
    s.instrument = int32_t(in.u32());
    s.name = in.text();
    s.bits = in.u8();
    s.channels = in.u8();
    s.frames = in.u32();
    s.loop_start = in.u32();
    s.loop_end = in.u32();
    s.looping = in.flag();
    s.ping_pong = in.flag();
    s.volume = in.u8();
    s.rate = in.u32();
    s.reverse = in.flag();
    s.tuned = in.flag();
    s.transpose = int32_t(in.u32());
    s.finetune = int32_t(in.u32());
    const uint32_t data_size = in.u32();
    if (!in.ok) return false;
    // Starting from -1, this makes indices non-negative and strictly rising, so none comes twice.
    if (s.index <= previous_index || s.instrument < -1) return false;
    if ((s.bits != 8 && s.bits != 16) || s.channels != 1 || s.rate == 0) return false;
    // Multiplied in 64 bits: 0x80000000 frames of 16 bits would wrap to 0 in 32 bits and match
    // empty data.
    if (uint64_t(s.frames) * (s.bits / 8) != data_size || data_size > in.left) return false;
    if (s.loop_start > s.loop_end || s.loop_end > s.frames || (s.ping_pong && !s.looping)) return false;
    s.data.assign(in.at, in.at + data_size);
    in.at += data_size;
    in.left -= data_size;
    return true;
}

}  // namespace

void encode_fallback_reply(uint16_t result, const FallbackModule& module, std::vector<uint8_t>& out) {
    out.clear();
    Writer w{out};
    w.u32(uint32_t(result));
    w.text(module.format);
    w.text(module.title);
    w.u32(module.sample_total);
    w.u32(uint32_t(module.samples.size()));
    for (const FallbackSample& s : module.samples) {
        w.u32(uint32_t(s.index));
        w.u32(uint32_t(s.instrument));
        w.text(s.name);
        w.u8(s.bits);
        w.u8(s.channels);
        w.u32(s.frames);
        w.u32(s.loop_start);
        w.u32(s.loop_end);
        w.u8(s.looping ? 1 : 0);
        w.u8(s.ping_pong ? 1 : 0);
        w.u8(s.volume);
        w.u32(s.rate);
        w.u8(s.reverse ? 1 : 0);
        w.u8(s.tuned ? 1 : 0);
        w.u32(uint32_t(s.transpose));
        w.u32(uint32_t(s.finetune));
        w.u32(uint32_t(s.data.size()));
        out.insert(out.end(), s.data.begin(), s.data.end());
    }
}

bool decode_fallback_reply(const uint8_t* bytes, size_t size, uint16_t& result, FallbackModule& module) {
    module = FallbackModule{};
    result = FALLBACK_LIBRARY_ERROR;
    if (bytes == nullptr) return false;
    Reader in{bytes, size};
    const uint32_t read_result = in.u32();
    FallbackModule read;
    read.format = in.text();
    read.title = in.text();
    read.sample_total = in.u32();
    const uint32_t count = in.u32();
    // The range test comes before the narrowing, which would turn 0x10000 into 0. The count is
    // bounded here, before the loop relies on it.
    bool ok = in.ok && read_result <= 0xFFFF && known_result(uint16_t(read_result)) &&
              count <= uint32_t(LARGEST_SAMPLE_TABLE) && count <= read.sample_total &&
              (read_result == FALLBACK_OK || (count == 0 && read.sample_total == 0));
    int previous_index = -1;
    for (uint32_t i = 0; ok && i < count; ++i) {
        FallbackSample s;
        ok = read_sample(in, s, previous_index);
        previous_index = s.index;
        if (ok) read.samples.push_back(std::move(s));
    }
    if (!ok || !in.ok || in.left != 0) return false;
    // Until here the caller's module is empty and the result is FALLBACK_LIBRARY_ERROR.
    result = uint16_t(read_result);
    module = std::move(read);
    return true;
}
