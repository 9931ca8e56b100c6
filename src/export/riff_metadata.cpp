/*
 * Turns a table entry into the facts a saved sample carries, then lays those facts out as
 * little-endian RIFF chunks. sample_metadata converts byte offsets to frames and works out the
 * unity pitch from the entry's tuning; the chunk builders read only its result, never the entry.
 * An empty vector from the INFO and WAV builders means there is nothing to write.
 */
#include "export/riff_metadata.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

// A loop of bytes start..end (end the first byte after it) in frames, cut
// to the data; false when it holds no frame.
bool loop_in_frames(const SampleEntry& entry, uint32_t start, uint32_t end, uint8_t kind, bool sustain,
                    SampleLoop& loop) {
    const uint32_t frame = frame_bytes(entry);
    const uint32_t last_byte = end < entry.length ? end : entry.length;
    // With 4-byte frames, start 400 and end 802 give first 100, stop 200 and last 199; the partial
    // frame is dropped. Rejecting first >= stop also keeps stop - 1 from wrapping when stop is 0.
    const uint32_t first = start / frame, stop = last_byte / frame;
    if (first >= stop) return false;
    loop.kind = kind <= LOOP_BACKWARD ? kind : uint8_t(LOOP_FORWARD);
    loop.first = first;
    loop.last = stop - 1;
    loop.sustain = sustain;
    return true;
}

// smpl's loop types.
uint32_t smpl_loop_type(uint8_t kind) {
    switch (kind) {
        case LOOP_PING_PONG: return 1;
        case LOOP_BACKWARD: return 2;
        default: return 0;
    }
}

void put_info_text(std::vector<uint8_t>& out, const char* tag, const std::string& text) {
    if (text.empty()) return;
    put_tag(out, tag);
    // The size counts the closing zero but not the pad: a 4-letter text states 5 and takes 6
    // bytes.
    put32(out, uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    if ((text.size() + 1) % 2 != 0) out.push_back(0);
}

}  // namespace

double exact_middle_c_rate(const SampleEntry& entry) {
    switch (entry.tuning) {
        case TUNING_NOTE: {
            // Fine tune is in 128ths of a semitone, and 12 semitones double the rate.
            const double semitones = double(entry.relative_note) + double(entry.finetune) / 128.0;
            return DEFAULT_SAMPLE_RATE * std::exp2(semitones / 12.0);
        }
        case TUNING_C5_SPEED:
            if (entry.c5_speed != 0) return double(entry.c5_speed);
            return double(entry.rate);
        default:
            return double(entry.rate);
    }
}

SampleMetadata sample_metadata(const SampleEntry& entry, const std::string& name, const std::string& module_name) {
    SampleMetadata metadata;
    metadata.rate = entry.rate;
    metadata.frames = entry.length / frame_bytes(entry);
    metadata.name = name;
    metadata.module_name = module_name;
    // One variable serves both loops, since loop_in_frames sets each field when it answers true.
    // The plain loop goes in first, and the FLAC writer takes the front of the list for its
    // comments.
    SampleLoop loop;
    if (entry.looping && loop_in_frames(entry, entry.loop_start, entry.loop_end, entry.loop_kind, false, loop))
        metadata.loops.push_back(loop);
    if (entry.sustain_looping &&
        loop_in_frames(entry, entry.sustain_start, entry.sustain_end, entry.sustain_kind, true, loop))
        metadata.loops.push_back(loop);

    // Played at the file's rate the sample sounds `offset` semitones above
    // the note the module plays at its exact middle-C rate.
    const double exact = exact_middle_c_rate(entry);
    // Without both rates the logarithm has no usable value, and the default of note 60 stays. A
    // file rate twice the exact one gives 72, half of it 48.
    if (entry.rate != 0 && exact > 0.0) {
        double pitch = 60.0 + 12.0 * std::log2(double(entry.rate) / exact);
        if (pitch < 0.0) pitch = 0.0;
        if (pitch > 127.0) pitch = 127.0;
        // Within a millionth of a semitone is the note itself.
        const double nearest = std::round(pitch);
        // Must come before the floor: 59.9999999 would otherwise become note 59 with a fraction of
        // almost a whole semitone.
        if (std::fabs(pitch - nearest) < 1e-6) pitch = nearest;
        metadata.unity_pitch = pitch;
        const double note = std::floor(pitch);
        metadata.unity_note = uint8_t(note);
        // The fraction is scaled by 2^32: half a semitone is 2147483648.
        metadata.pitch_fraction = uint32_t(std::min(4294967295.0, std::round((pitch - note) * 4294967296.0)));
    }
    return metadata;
}

std::vector<uint8_t> riff_smpl_chunk(const SampleMetadata& metadata) {
    constexpr uint32_t NANOSECONDS_PER_SECOND = 1000000000;
    std::vector<uint8_t> out;
    put_tag(out, "smpl");
    // Nine fixed fields and six per loop, four bytes each: one loop gives 60, two give 84.
    put32(out, uint32_t(36 + 24 * metadata.loops.size()));
    put32(out, 0);  // manufacturer
    put32(out, 0);  // product
    // Whole nanoseconds, rounded down: 44100 gives 22675.
    put32(out, metadata.rate == 0 ? 0 : NANOSECONDS_PER_SECOND / metadata.rate);  // sample period
    put32(out, metadata.unity_note);
    put32(out, metadata.pitch_fraction);
    put32(out, 0);  // SMPTE format
    put32(out, 0);  // SMPTE offset
    put32(out, uint32_t(metadata.loops.size()));
    put32(out, 0);  // no sampler data
    uint32_t id = 0;
    for (const SampleLoop& loop : metadata.loops) {
        put32(out, id++);  // cue point id
        put32(out, smpl_loop_type(loop.kind));
        put32(out, loop.first);
        put32(out, loop.last);
        put32(out, 0);  // fraction
        put32(out, 0);  // play count: for ever
    }
    return out;
}

std::vector<uint8_t> riff_info_chunk(const SampleMetadata& metadata) {
    std::vector<uint8_t> texts;
    put_info_text(texts, "INAM", metadata.name);
    put_info_text(texts, "IPRD", metadata.module_name);
    if (texts.empty()) return texts;
    std::vector<uint8_t> out;
    put_tag(out, "LIST");
    // The 4 is the INFO tag; texts is already even, as put_info_text pads each entry.
    put32(out, uint32_t(4 + texts.size()));
    put_tag(out, "INFO");
    out.insert(out.end(), texts.begin(), texts.end());
    return out;
}

std::vector<uint8_t> wav_metadata_chunks(const SampleMetadata& metadata, uint64_t data_bytes) {
    const std::vector<uint8_t> smpl = metadata.loops.empty() ? std::vector<uint8_t>() : riff_smpl_chunk(metadata);
    const std::vector<uint8_t> info = riff_info_chunk(metadata);
    std::vector<uint8_t> out;
    // With no chunk to follow, not even the pad byte of an odd data size is given.
    if (smpl.empty() && info.empty()) return out;
    out.reserve(1 + smpl.size() + info.size());
    // RIFF chunks start on even offsets.
    if (data_bytes % 2 != 0) out.push_back(0);
    out.insert(out.end(), smpl.begin(), smpl.end());
    out.insert(out.end(), info.begin(), info.end());
    return out;
}
