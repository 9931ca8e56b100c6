#include "export/sf2_bank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t PIECE_FRAMES = 1u << 14;

// Generators and sample types as SoundFont 2.01 numbers them.
constexpr uint16_t GEN_PAN = 17, GEN_INITIAL_ATTENUATION = 48, GEN_INSTRUMENT = 41, GEN_KEY_RANGE = 43,
                   GEN_SAMPLE_ID = 53, GEN_SAMPLE_MODES = 54;
constexpr uint16_t MONO_SAMPLE = 1, RIGHT_SAMPLE = 2, LEFT_SAMPLE = 4;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}
// A name field of 20 bytes, zero-padded, its last byte zero.
void put_name(std::vector<uint8_t>& out, const std::string& name) {
    for (size_t i = 0; i < 20; ++i) out.push_back(i < 19 && i < name.size() ? uint8_t(name[i]) : 0);
}
void put_chunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& body) {
    put_tag(out, tag);
    put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) out.push_back(0);
}
void put_list(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    put_tag(out, "LIST");
    put32(out, uint32_t(4 + body.size()));
    put_tag(out, type);
    out.insert(out.end(), body.begin(), body.end());
}
void put_text(std::vector<uint8_t>& body, const char* tag, const std::string& text) {
    std::vector<uint8_t> t(text.begin(), text.end());
    t.push_back(0);
    if (t.size() % 2 != 0) t.push_back(0);
    put_chunk(body, tag, t);
}
void put_generator(std::vector<uint8_t>& out, uint16_t generator, uint16_t amount) {
    put16(out, generator);
    put16(out, amount);
}

// The first loop a sampler plays: the sustain loop where there is one.
const SampleLoop* played_loop(const SampleMetadata& m) {
    const SampleLoop* loop = nullptr;
    for (const SampleLoop& l : m.loops) {
        if (loop == nullptr || l.sustain) loop = &l;
    }
    return loop;
}

// The original frame of frame `i` of the layout.
uint32_t original_frame(const Sf2Layout& layout, const SampleLoop& loop, uint32_t i) {
    if (i < layout.own_frames) return i;
    const uint32_t length = loop.last - loop.first + 1;
    const bool pong = loop.kind == LOOP_PING_PONG && length > 2;
    const uint32_t cycle = pong ? 2 * length - 2 : length;
    const uint32_t j = (i - layout.own_frames) % cycle;
    return j < length ? loop.first + j : loop.last - (j - length + 1);
}

}  // namespace

Sf2Layout sf2_layout(const SampleMetadata& metadata) {
    Sf2Layout layout;
    layout.frames = layout.own_frames = metadata.frames;
    const SampleLoop* loop = played_loop(metadata);
    if (loop == nullptr) return layout;
    layout.looping = true;
    const uint32_t length = loop->last - loop->first + 1;
    const bool pong = loop->kind == LOOP_PING_PONG && length > 2;
    if (!pong && length >= SF2_LEAST_LOOP_FRAMES) {
        layout.loop_start = loop->first;
        layout.loop_end = loop->last + 1;
        return layout;
    }
    const uint32_t cycle = pong ? 2 * length - 2 : length;
    const uint32_t cycles = (SF2_LEAST_LOOP_FRAMES + cycle - 1) / cycle;
    layout.own_frames = loop->first;
    layout.loop_start = loop->first;
    layout.loop_end = loop->first + cycles * cycle;
    layout.frames = layout.loop_end;
    return layout;
}

bool write_sf2_bank(FileHandle file, const std::string& name, std::vector<Sf2Sample>& samples, std::string& error) {
    // Where each sample's channels lie in the data, in frames.
    struct Placed {
        Sf2Layout layout;
        uint32_t start[2] = {0, 0};
        uint32_t header[2] = {0, 0};  // its sample headers' indices
    };
    std::vector<Placed> placed(samples.size());
    uint64_t data_frames = 0;
    uint32_t headers = 0;
    for (size_t s = 0; s < samples.size(); ++s) {
        placed[s].layout = sf2_layout(samples[s].metadata);
        for (uint32_t c = 0; c < samples[s].channels; ++c) {
            placed[s].start[c] = uint32_t(data_frames);
            placed[s].header[c] = headers++;
            data_frames += uint64_t(placed[s].layout.frames) + SF2_GUARD_FRAMES;
        }
    }
    if (data_frames * 2 + 4096 + 200 * uint64_t(samples.size()) > UINT32_MAX || samples.size() > 16384) {
        error = "too many frames for a SoundFont";
        return false;
    }

    std::vector<uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    uint16_t pgen_count = 0, igen_count = 0, ibag_count = 0;
    for (size_t s = 0; s < samples.size(); ++s) {
        const Sf2Sample& sample = samples[s];
        const SampleMetadata& m = sample.metadata;
        const std::string label = m.name.empty() ? "sample " + std::to_string(s) : m.name;
        // A preset a sample: program s % 128 of bank s / 128.
        put_name(phdr, label);
        put16(phdr, uint32_t(s % 128));
        put16(phdr, uint32_t(s / 128));
        put16(phdr, uint32_t(s));  // its one zone
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        put16(pbag, pgen_count);
        put16(pbag, 0);
        put_generator(pgen, GEN_INSTRUMENT, uint16_t(s));
        ++pgen_count;

        put_name(inst, label);
        put16(inst, ibag_count);
        // The module's volume as attenuation in centibels.
        const double attenuation =
            sample.volume == 0 ? 1440.0 : std::min(1440.0, -200.0 * std::log10(double(sample.volume) / 255.0));
        for (uint32_t c = 0; c < sample.channels; ++c) {
            put16(ibag, igen_count);
            put16(ibag, 0);
            ++ibag_count;
            put_generator(igen, GEN_KEY_RANGE, 0x7F00);  // 0 to 127
            ++igen_count;
            if (sample.channels == 2) {
                put_generator(igen, GEN_PAN, uint16_t(int16_t(c == 0 ? -500 : 500)));
                ++igen_count;
            }
            put_generator(igen, GEN_INITIAL_ATTENUATION, uint16_t(std::lround(attenuation)));
            put_generator(igen, GEN_SAMPLE_MODES, placed[s].layout.looping ? 1 : 0);
            put_generator(igen, GEN_SAMPLE_ID, placed[s].header[c]);
            igen_count += 3;

            const Sf2Layout& layout = placed[s].layout;
            const uint32_t start = placed[s].start[c];
            put_name(shdr, sample.channels == 2 ? label.substr(0, 17) + (c == 0 ? " L" : " R") : label);
            put32(shdr, start);
            put32(shdr, start + layout.frames);
            put32(shdr, start + (layout.looping ? layout.loop_start : 0));
            put32(shdr, start + (layout.looping ? layout.loop_end : 0));
            put32(shdr, m.rate);
            // The note the file sounds at its rate, and the cents to add
            // to it.
            const double note = std::round(m.unity_pitch);
            shdr.push_back(uint8_t(note));
            shdr.push_back(uint8_t(int8_t(std::lround((m.unity_pitch - note) * 100.0))));
            put16(shdr, sample.channels == 2 ? placed[s].header[1 - c] : 0);
            put16(shdr, sample.channels == 2 ? (c == 0 ? LEFT_SAMPLE : RIGHT_SAMPLE) : MONO_SAMPLE);
        }
    }
    // The closing records.
    put_name(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, uint32_t(samples.size()));
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    put16(pbag, pgen_count);
    put16(pbag, 0);
    for (int i = 0; i < 10; ++i) pmod.push_back(0);
    put_generator(pgen, 0, 0);
    put_name(inst, "EOI");
    put16(inst, ibag_count);
    put16(ibag, igen_count);
    put16(ibag, 0);
    for (int i = 0; i < 10; ++i) imod.push_back(0);
    put_generator(igen, 0, 0);
    put_name(shdr, "EOS");
    for (int i = 0; i < 26; ++i) shdr.push_back(0);

    std::vector<uint8_t> info;
    const std::vector<uint8_t> version = {2, 0, 1, 0};
    put_chunk(info, "ifil", version);
    put_text(info, "isng", "EMU8000");
    put_text(info, "INAM", name.empty() ? std::string("wavepick bank") : name);
    std::vector<uint8_t> pdta;
    put_chunk(pdta, "phdr", phdr);
    put_chunk(pdta, "pbag", pbag);
    put_chunk(pdta, "pmod", pmod);
    put_chunk(pdta, "pgen", pgen);
    put_chunk(pdta, "inst", inst);
    put_chunk(pdta, "ibag", ibag);
    put_chunk(pdta, "imod", imod);
    put_chunk(pdta, "igen", igen);
    put_chunk(pdta, "shdr", shdr);

    const uint64_t smpl_bytes = data_frames * 2;
    std::vector<uint8_t> head;
    put_tag(head, "RIFF");
    put32(head, uint32_t(4 + (12 + info.size()) + (12 + 8 + smpl_bytes) + (12 + pdta.size())));
    put_tag(head, "sfbk");
    put_list(head, "INFO", info);
    put_tag(head, "LIST");
    put32(head, uint32_t(4 + 8 + smpl_bytes));
    put_tag(head, "sdta");
    put_tag(head, "smpl");
    put32(head, uint32_t(smpl_bytes));
    if (dos_write(file, head.data(), uint32_t(head.size())) != int32_t(head.size())) {
        error = dos_last_error_text();
        return false;
    }

    std::vector<int32_t> values(size_t(PIECE_FRAMES) * 2);
    std::vector<uint8_t> bytes;
    for (size_t s = 0; s < samples.size(); ++s) {
        Sf2Sample& sample = samples[s];
        // The sample whole, each channel widened to 16 bits: unrolling a
        // loop goes back in it.
        const uint32_t channels = sample.channels;
        std::vector<int16_t> own(size_t(sample.metadata.frames) * channels);
        uint64_t have = 0;
        while (have < sample.metadata.frames) {
            const uint64_t left = sample.metadata.frames - have;
            const uint32_t wanted = left < PIECE_FRAMES ? uint32_t(left) : PIECE_FRAMES;
            const int64_t got = sample.frames(values.data(), wanted);
            if (got <= 0 || uint64_t(got) > wanted) {
                error = got < 0 ? "the module could not be read" : "the module ends early";
                return false;
            }
            for (size_t i = 0; i < size_t(got) * channels; ++i) {
                own[size_t(have) * channels + i] = int16_t(sample.bits == 8 ? values[i] * 256 : values[i]);
            }
            have += uint64_t(got);
        }
        const SampleLoop* loop = played_loop(sample.metadata);
        const Sf2Layout& layout = placed[s].layout;
        for (uint32_t c = 0; c < channels; ++c) {
            bytes.clear();
            bytes.reserve((size_t(layout.frames) + SF2_GUARD_FRAMES) * 2);
            for (uint32_t i = 0; i < layout.frames; ++i) {
                const uint32_t from = loop != nullptr ? original_frame(layout, *loop, i) : i;
                put16(bytes, uint16_t(own[size_t(from) * channels + c]));
            }
            for (uint32_t i = 0; i < SF2_GUARD_FRAMES; ++i) put16(bytes, 0);
            if (dos_write(file, bytes.data(), uint32_t(bytes.size())) != int32_t(bytes.size())) {
                error = dos_last_error_text();
                return false;
            }
        }
    }
    std::vector<uint8_t> tail;
    put_list(tail, "pdta", pdta);
    if (dos_write(file, tail.data(), uint32_t(tail.size())) != int32_t(tail.size())) {
        error = dos_last_error_text();
        return false;
    }
    return true;
}
