/*
 * Builds an AIFF file in two stages: the chunks ahead of the sound are laid out in memory with
 * their final sizes, then the frames are streamed after them as big-endian PCM. The sizes come
 * from the frame count in the metadata, so nothing is patched afterwards and the file is written
 * front to back. A write therefore succeeds only if the source delivers exactly that many frames.
 */
#include "export/aiff_file.h"

#include <cmath>

#include "export/frame_pieces.h"

namespace {

// AIFF's loop play modes.
constexpr uint16_t NO_LOOPING = 0, FORWARD_LOOPING = 1, FORWARD_BACKWARD_LOOPING = 2;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// The rate as the 80-bit IEEE extended number COMM holds.
void put_extended(std::vector<uint8_t>& out, uint32_t rate) {
    // Zero has no leading 1 bit for the search below to find, so it is written as ten zero bytes.
    if (rate == 0) {
        for (int i = 0; i < 10; ++i) out.push_back(0);
        return;
    }
    // Finds the highest set bit, which gives the exponent (bias 16383) and the shift that brings
    // that bit to the top of the mantissa, where this format stores it explicitly. 44100 has top
    // 15: exponent 16398 (0x400E), mantissa 0xAC44 followed by zeros.
    int top = 31;
    while ((rate >> top) == 0) --top;
    put16(out, uint32_t(16383 + top));
    const uint64_t mantissa = uint64_t(rate) << (63 - top);
    put32(out, uint32_t(mantissa >> 32));
    put32(out, uint32_t(mantissa));
}

void put_chunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
    put_tag(out, tag);
    put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte is not counted in the size above; without it the next chunk would start on an
    // odd offset.
    if (body.size() % 2 != 0) out.push_back(0);
}

// The name's length goes into one byte, so a name may have at most 255 characters.
void put_marker(std::vector<uint8_t>& out, uint16_t id, uint32_t position, const std::string& name) {
    put16(out, id);
    put32(out, position);
    // A Pascal string padded to an even size with its count byte.
    out.push_back(uint8_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if ((name.size() + 1) % 2 != 0) out.push_back(0);
}

uint16_t play_mode(const SampleLoop& loop) {
    return loop.kind == LOOP_PING_PONG ? FORWARD_BACKWARD_LOOPING : FORWARD_LOOPING;
}

}  // namespace

std::vector<uint8_t> aiff_header(uint8_t bits, uint8_t channels, const SampleMetadata& metadata) {
    const uint64_t data_bytes = uint64_t(metadata.frames) * channels * (bits / 8u);
    std::vector<uint8_t> chunks;

    std::vector<uint8_t> comm;
    put16(comm, channels);
    put32(comm, metadata.frames);
    put16(comm, bits);
    put_extended(comm, metadata.rate);
    put_chunk(chunks, "COMM", comm);

    if (!metadata.name.empty()) put_chunk(chunks, "NAME", std::vector<uint8_t>(metadata.name.begin(), metadata.name.end()));

    // Held: the sustain loop, else the loop; let go: the loop after a sustain loop.
    const SampleLoop* held = nullptr;
    const SampleLoop* released = nullptr;
    // A separate first pass, so that the choice below knows of a sustain loop wherever it stands
    // in the list.
    for (const SampleLoop& loop : metadata.loops) {
        if (loop.sustain) held = &loop;
    }
    for (const SampleLoop& loop : metadata.loops) {
        if (loop.sustain) continue;
        if (held == nullptr) {
            held = &loop;
        } else {
            released = &loop;
        }
    }
    if (held != nullptr) {
        std::vector<uint8_t> mark;
        // The count must match the markers put below, and their ids are the ones INST refers to.
        put16(mark, released != nullptr ? 4 : 2);
        // Markers lie between frames: a loop from before its first frame
        // to after its last.
        put_marker(mark, 1, held->first, "sustain start");
        // Frames 100 to 199 give markers at 100 and 200.
        put_marker(mark, 2, held->last + 1, "sustain end");
        if (released != nullptr) {
            put_marker(mark, 3, released->first, "release start");
            put_marker(mark, 4, released->last + 1, "release end");
        }
        put_chunk(chunks, "MARK", mark);
    }

    // INST is written for a sample without loops too, as it carries the base note.
    std::vector<uint8_t> inst;
    const double pitch = metadata.unity_pitch;
    // Rounding to the nearest note keeps the detune within 50 cents either way: a pitch of 60.25
    // gives base 60 and detune -25.
    const double base = std::round(pitch);
    inst.push_back(uint8_t(base));                                     // base note
    inst.push_back(uint8_t(int8_t(std::lround((base - pitch) * 100.0))));  // detune, cents
    inst.push_back(0);                                                 // low note
    inst.push_back(127);                                               // high note
    inst.push_back(1);                                                 // low velocity
    inst.push_back(127);                                               // high velocity
    put16(inst, 0);                                                    // gain, dB
    put16(inst, held != nullptr ? play_mode(*held) : NO_LOOPING);
    put16(inst, held != nullptr ? 1 : 0);
    put16(inst, held != nullptr ? 2 : 0);
    put16(inst, released != nullptr ? play_mode(*released) : NO_LOOPING);
    put16(inst, released != nullptr ? 3 : 0);
    put16(inst, released != nullptr ? 4 : 0);
    put_chunk(chunks, "INST", inst);

    // SSND: offset and block size, then the data (its pad byte after it).
    put_tag(chunks, "SSND");
    // The size covers the two fields below and the data but not the pad byte, which only FORM
    // counts: 3 data bytes give 11 here.
    put32(chunks, uint32_t(8 + data_bytes));
    put32(chunks, 0);
    put32(chunks, 0);

    std::vector<uint8_t> out;
    put_tag(out, "FORM");
    put32(out, uint32_t(4 + chunks.size() + data_bytes + data_bytes % 2));
    put_tag(out, "AIFF");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

bool write_aiff_file(FileHandle file, uint8_t bits, uint8_t channels, const SampleMetadata& metadata,
                     const AiffFrameSource& source, std::string& error) {
    const uint64_t data_bytes = uint64_t(metadata.frames) * channels * (bits / 8u);
    // Tested in 64 bits before anything is written; the 1024 is a flat allowance for the other
    // chunks and the pad.
    if (8 + data_bytes + 1024 > UINT32_MAX) {
        error = "too long for an AIFF file";
        return false;
    }
    const std::vector<uint8_t> header = aiff_header(bits, channels, metadata);
    if (dos_write(file, header.data(), uint32_t(header.size())) != int32_t(header.size())) {
        error = dos_last_error_text();
        return false;
    }
    std::vector<uint8_t> bytes;
    const auto write_piece = [&](const int32_t* values, uint32_t frames) {
        bytes.resize(size_t(frames) * channels * (bits / 8u));
        uint8_t* at = bytes.data();
        for (size_t i = 0; i < size_t(frames) * channels; ++i) {
            // High byte first: -2 becomes FF FE.
            if (bits == 16) {
                *at++ = uint8_t(uint32_t(values[i]) >> 8);
                *at++ = uint8_t(values[i]);
            } else {
                *at++ = uint8_t(values[i]);
            }
        }
        if (dos_write(file, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size())) return true;
        error = dos_last_error_text();
        return false;
    };
    if (!take_frame_pieces(source, metadata.frames, channels, write_piece, error)) return false;
    // An odd size needs one-byte values, such as 8-bit mono with 101 frames; FORM already counts
    // this byte.
    if (data_bytes % 2 != 0) {
        const uint8_t pad = 0;
        if (dos_write(file, &pad, 1) != 1) {
            error = dos_last_error_text();
            return false;
        }
    }
    return true;
}
