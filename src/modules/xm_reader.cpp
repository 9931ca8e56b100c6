// FastTracker 2 Extended Modules (XM), as the format's description by Mr.H
// of Triton lays them out (version 0x0104): a header, the patterns, then
// each instrument with its sample headers and, behind them, its samples'
// data. Sample data is delta-coded, 8- or 16-bit; ModPlug marks samples
// that it stores as 4-bit ADPCM in a reserved byte of the sample header.
#include <cstring>
#include <vector>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "modules/readers.h"
#include "modules/sample_decoding.h"
#include "modules/xmp_fallback.h"

namespace {

namespace XmHeader {
constexpr char id_text[] = "Extended Module: ";
constexpr uint32_t id_bytes = 17;
constexpr uint32_t version = 58;      // 2 bytes: 0x0104 for the layout read here
constexpr uint32_t header_size = 60;  // 4 bytes, counted from this field
constexpr uint32_t pattern_count = 70;
constexpr uint32_t instrument_count = 72;
constexpr uint16_t layout_version = 0x0104;
}  // namespace XmHeader

namespace XmPattern {
constexpr uint32_t header_length = 0;  // 4 bytes
constexpr uint32_t packed_size = 7;    // 2 bytes
constexpr uint32_t size = 9;
}  // namespace XmPattern

namespace XmInstrument {
constexpr uint32_t instrument_size = 0;  // 4 bytes, from the instrument's start
constexpr uint32_t name = 4;
constexpr uint32_t name_bytes = 22;
constexpr uint32_t sample_count = 27;        // 2 bytes
// Then, with samples, a 4-byte sample header size, which the layout does
// not follow (see read_xm).
constexpr uint32_t size = 33;
}  // namespace XmInstrument

namespace XmSample {
constexpr uint32_t length = 0;       // bytes (ADPCM: samples)
constexpr uint32_t loop_start = 4;   // bytes
constexpr uint32_t loop_length = 8;  // bytes
constexpr uint32_t volume = 12;      // 0 to 64
constexpr uint32_t finetune = 13;    // signed, 128ths of a semitone
constexpr uint32_t type = 14;        // bits 0-1 loop (1 forward, 2 ping-pong), bit 4 16-bit
constexpr uint32_t relative_note = 16;  // signed semitones
constexpr uint32_t reserved = 17;    // XM_ADPCM_MARK: ModPlug ADPCM
constexpr uint32_t name = 18;
constexpr uint32_t name_bytes = 22;
constexpr uint32_t size = 40;
constexpr uint8_t loop_bits = 0x03;
constexpr uint8_t sixteen_bit = 0x10;
}  // namespace XmSample

constexpr uint32_t MAX_INSTRUMENTS = 256;

bool is_blank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ') return false;
    }
    return true;
}

// An ADPCM sample is decoded into the image; false when it cannot take it.
bool decode_adpcm(SampleEntry& entry, uint64_t data_start, uint32_t frames) {
    std::vector<uint8_t> stored(adpcm_stored_size(frames));
    module_seek(data_start);
    module_read(stored.data(), uint32_t(stored.size()));
    uint32_t offset = 0;
    uint8_t* room = image_extend(frames, offset);
    if (room == nullptr) return false;
    adpcm_decode(stored.data(), stored.size(), reinterpret_cast<int8_t*>(room), frames);
    entry.file_offset = offset;
    entry.in_image = 1;
    return true;
}

bool is_adpcm(const uint8_t* h) {
    return h[XmSample::reserved] == XM_ADPCM_MARK && !(h[XmSample::type] & XmSample::sixteen_bit);
}

// The bytes the data of the sample of header `h` takes in the file.
uint64_t stored_bytes(const uint8_t* h) {
    const uint32_t length = le32(h + XmSample::length);
    return is_adpcm(h) ? adpcm_stored_size(length) : length;
}

// Fills `entry` from a sample header; `data_start` is where its data lies.
// Result: the bytes the data takes in the file.
uint64_t read_sample(SampleEntry& entry, const uint8_t* h, const char* instrument_name, uint64_t data_start) {
    uint32_t length = le32(h + XmSample::length);
    const uint8_t type = h[XmSample::type];
    const bool adpcm = is_adpcm(h);
    const uint64_t stored = stored_bytes(h);
    copy_text(entry.name, h + XmSample::name, XmSample::name_bytes);
    if (is_blank(entry.name)) copy_text(entry.name, reinterpret_cast<const uint8_t*>(instrument_name), 22);
    entry.volume = scale_volume64(h[XmSample::volume] > 64 ? 64 : h[XmSample::volume]);
    entry.rate = fallback_rate(int8_t(h[XmSample::relative_note]), int8_t(h[XmSample::finetune]));
    entry.is_signed = 1;
    entry.sixteen_bit = (type & XmSample::sixteen_bit) ? 1 : 0;

    // The data must lie wholly within the file and within the 32-bit offsets.
    const uint64_t file_end = module_size();
    if (data_start >= file_end) {
        length = 0;
    } else if (data_start + stored > file_end) {
        length = adpcm ? 0 : uint32_t(file_end - data_start);
    }
    if (entry.sixteen_bit) length &= ~1u;
    if (adpcm && length > 0) {
        if (!decode_adpcm(entry, data_start, length)) length = 0;
    } else {
        entry.file_offset = uint32_t(data_start);
        entry.delta_coded = 1;
    }
    entry.length = length;

    uint32_t loop_start = le32(h + XmSample::loop_start);
    uint32_t loop_length = le32(h + XmSample::loop_length);
    if (entry.sixteen_bit) {
        loop_start &= ~1u;
        loop_length &= ~1u;
    }
    if (loop_start > length) loop_start = length;
    if (loop_length > length - loop_start) loop_length = length - loop_start;
    entry.loop_start = loop_start;
    entry.loop_end = loop_start + loop_length;
    entry.looping = (type & XmSample::loop_bits) != 0 && loop_length > 0 ? 1 : 0;
    entry.loop_kind = (type & XmSample::loop_bits) == 2 ? LOOP_PING_PONG : LOOP_FORWARD;
    entry.tuning = TUNING_NOTE;
    entry.relative_note = int8_t(h[XmSample::relative_note]);
    entry.finetune = int8_t(h[XmSample::finetune]);
    return stored;
}

}  // namespace

bool read_xm(ModuleTable& table) {
    uint8_t header[80];
    module_seek(0);
    module_read(header, sizeof header);
    if (std::memcmp(header, XmHeader::id_text, XmHeader::id_bytes) != 0) return false;
    if (le16(header + XmHeader::version) != XmHeader::layout_version) return false;

    // Past the patterns: each a header of its own length and its packed data.
    uint64_t position = XmHeader::header_size + uint64_t(le32(header + XmHeader::header_size));
    const uint16_t patterns = le16(header + XmHeader::pattern_count);
    for (uint32_t p = 0; p < patterns && position < module_size(); ++p) {
        uint8_t pattern[XmPattern::size];
        module_seek(position);
        module_read(pattern, sizeof pattern);
        position += uint64_t(le32(pattern + XmPattern::header_length)) + le16(pattern + XmPattern::packed_size);
    }

    uint32_t instruments = le16(header + XmHeader::instrument_count);
    if (instruments > MAX_INSTRUMENTS) instruments = MAX_INSTRUMENTS;
    table.count = 0;
    // The samples the table has no room for are counted, not read.
    uint32_t total = 0;
    for (uint32_t i = 0; i < instruments && position < module_size(); ++i) {
        uint8_t instrument[XmInstrument::size];
        module_seek(position);
        module_read(instrument, sizeof instrument);
        char instrument_name[XmInstrument::name_bytes + 1];
        copy_text(instrument_name, instrument + XmInstrument::name, XmInstrument::name_bytes);
        const uint16_t samples = le16(instrument + XmInstrument::sample_count);
        uint32_t size = le32(instrument + XmInstrument::instrument_size);
        if (size < XmInstrument::size && samples > 0) size = XmInstrument::size;
        position += size;
        if (samples == 0) continue;

        // The sample headers, then the data of each in the same order. The
        // headers lie 40 bytes apart whatever the instrument's sample header
        // size says: FastTracker 2 (and libxmp) read them so, and modules
        // that store another size there (214, say) are read by them alike.
        uint64_t data = position + uint64_t(samples) * XmSample::size;
        for (uint32_t s = 0; s < samples; ++s) {
            const uint64_t at = position + uint64_t(s) * XmSample::size;
            // Headers past the end of the file are no samples worth counting.
            if (table.count >= table.capacity && at >= module_size()) break;
            uint8_t h[XmSample::size];
            module_seek(at);
            module_read(h, sizeof h);
            ++total;
            if (table.count < table.capacity) {
                prepare_sample_entries(table.count + 1u);
                data += read_sample(table.entries[table.count], h, instrument_name, data);
                ++table.count;
            } else {
                data += stored_bytes(h);
            }
        }
        position = data;
    }
    table.total = total;
    return true;
}
