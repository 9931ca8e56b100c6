// Saving 16-bit and stereo samples: each format's header says the width
// and channels in its own unit, or the save is refused with the reason;
// the data keeps its width, read back by sox where sox reads the format.
#include <cstdio>

#include "export/sample_headers.h"
#include "export/save_sample.h"
#include "export_fixture.h"
#include "ui/sample_saving.h"

namespace {

uint32_t le32_at(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}
uint16_t le16_at(const Bytes& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

// Six 16-bit values, little-endian: 12 bytes, or three stereo frames.
const std::vector<int16_t> VALUES = {0, 1000, -1000, 32767, -32768, 0x1234};

Bytes le16_bytes(const std::vector<int16_t>& values) {
    Bytes bytes;
    for (int16_t v : values) {
        bytes.push_back(uint8_t(uint16_t(v)));
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return bytes;
}

// What sox decodes the file to, as signed 16-bit little-endian values.
Bytes sox_as_signed16(const std::string& path) {
    Bytes out;
    FILE* pipe = popen(("sox '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    int c;
    while ((c = std::fgetc(pipe)) != EOF) out.push_back(uint8_t(c));
    pclose(pipe);
    return out;
}

struct WideCase {
    const char* name;
    uint8_t format;
    bool sixteen_bit;
    bool stereo;
    const char* refusal;  // nullptr: saved
};

class WideSaveTest : public ExportTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(WideSaveTest, SavesTheWidthOrRefusesWithTheReason) {
    const WideCase& c = GetParam();
    Bytes data = c.sixteen_bit ? le16_bytes(VALUES) : Bytes{0x00, 0x10, 0xF0, 0x7F, 0x80, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    Bytes module = {0xAA, 0xBB};
    module.insert(module.end(), data.begin(), data.end());
    open_module(module);
    SampleEntry& entry = entry_at(0, "Wide", "WIDE.SMP", 2, uint32_t(data.size()));
    entry.sixteen_bit = c.sixteen_bit;
    entry.stereo = c.stereo;
    entry.is_signed = 1;
    entry.rate = 22050;
    entry.looping = 1;
    const uint32_t unit = frame_bytes(entry);
    entry.loop_start = 1 * unit;
    entry.loop_end = 2 * unit;
    save_format = c.format;
    signed_output = 1;

    const std::string path = out_path("WIDE.SMP");
    if (c.refusal != nullptr) {
        EXPECT_EQ(save_sample(0), 1);
        EXPECT_EQ(status_line_text(), c.refusal);
        EXPECT_FALSE(std::filesystem::exists(path));
        return;
    }
    ASSERT_EQ(save_sample(0), 0) << status_line_text();
    Bytes file = read_host_file(path);
    const uint32_t header = header_bytes(entry, c.format);
    ASSERT_GE(file.size(), header + data.size());
    Bytes body(file.begin() + header, file.begin() + header + long(data.size()));
    const uint32_t frames = uint32_t(data.size()) / unit;
    const uint16_t channels = c.stereo ? 2 : 1;
    const uint16_t bits = c.sixteen_bit ? 16 : 8;

    switch (c.format) {
        case SAVE_RAW:
            EXPECT_EQ(file, data);
            break;
        case SAVE_ST3: {
            // Frames of one channel, flags 2 stereo and 4 16-bit; a stereo
            // sample stores the left channel, then the right.
            EXPECT_EQ(le32_at(file, 16), frames);
            EXPECT_EQ(le32_at(file, 20), 1u);
            EXPECT_EQ(le32_at(file, 24), 2u);
            EXPECT_EQ(file[31], 1 | (c.stereo ? 2 : 0) | (c.sixteen_bit ? 4 : 0));
            Bytes expected;
            const uint32_t value = c.sixteen_bit ? 2 : 1;
            for (int channel = 0; channel < (c.stereo ? 2 : 1); ++channel)
                for (uint32_t f = 0; f < frames; ++f)
                    for (uint32_t b = 0; b < value; ++b)
                        expected.push_back(data[f * unit + uint32_t(channel) * value + b]);
            EXPECT_EQ(body, expected);
            break;
        }
        case SAVE_FAR:
            EXPECT_EQ(le32_at(file, 39), data.size());  // bytes, as the format counts
            EXPECT_EQ(file[53], c.sixteen_bit ? 1 : 0);
            EXPECT_EQ(body, data);
            break;
        case SAVE_WAV:
            EXPECT_EQ(le16_at(file, 22), channels);
            EXPECT_EQ(le32_at(file, 28), 22050u * unit);
            EXPECT_EQ(le16_at(file, 32), unit);
            EXPECT_EQ(le16_at(file, 34), bits);
            EXPECT_EQ(le32_at(file, 40), data.size());
            EXPECT_EQ(body, data);
            break;
        case SAVE_VOC:
            EXPECT_EQ(file[26], 9);
            EXPECT_EQ(le32_at(file, 30), 22050u);
            EXPECT_EQ(file[34], bits);
            EXPECT_EQ(file[35], channels);
            EXPECT_EQ(le16_at(file, 36), c.sixteen_bit ? 4 : 0);
            EXPECT_EQ(file.back(), 0);  // the terminator
            EXPECT_EQ(body, data);
            break;
        default: break;
    }
    if (c.format == SAVE_WAV || c.format == SAVE_VOC) {
        SoxInfo info = sox_info(path);
        ASSERT_TRUE(info.read) << info.text;
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.rate, 22050);
        EXPECT_EQ(info.bits, bits);
        // "sox stat", which counts a VOC file's samples, counts those of every channel.
        EXPECT_EQ(info.samples, long(c.format == SAVE_VOC ? frames * channels : frames));
        if (c.sixteen_bit) {
            EXPECT_EQ(sox_as_signed16(path), data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, WideSaveTest,
    ::testing::Values(
        WideCase{"Raw16", SAVE_RAW, true, false, nullptr}, WideCase{"RawStereo16", SAVE_RAW, true, true, nullptr},
        WideCase{"St3_16", SAVE_ST3, true, false, nullptr}, WideCase{"St3Stereo8", SAVE_ST3, false, true, nullptr},
        WideCase{"St3Stereo16", SAVE_ST3, true, true, nullptr}, WideCase{"Far16", SAVE_FAR, true, false, nullptr},
        WideCase{"FarStereo", SAVE_FAR, false, true, "Not Saving: a Farandole sample has no stereo mark"},
        WideCase{"XTracker16", SAVE_XTRACKER, true, false, "Not Saving: an X-Tracker sample has no 16-bit mark"},
        WideCase{"XTrackerStereo", SAVE_XTRACKER, false, true, "Not Saving: an X-Tracker sample has no stereo mark"},
        WideCase{"Wav16", SAVE_WAV, true, false, nullptr}, WideCase{"WavStereo8", SAVE_WAV, false, true, nullptr},
        WideCase{"WavStereo16", SAVE_WAV, true, true, nullptr}, WideCase{"Voc16", SAVE_VOC, true, false, nullptr},
        WideCase{"VocStereo8", SAVE_VOC, false, true, nullptr}, WideCase{"VocStereo16", SAVE_VOC, true, true, nullptr}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

// The sign of 16-bit data: the top bit of each value's high byte. WAV and
// VOC hold it signed whatever the setting; raw data is signed unless the
// user asked for unsigned.
struct SignCase {
    const char* name;
    uint8_t format;
    uint8_t source_signed;
    uint8_t unsigned_asked;
    bool expect_flipped;
};

class SixteenBitSignTest : public ExportTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SixteenBitSignTest, TurnsTheHighByteOnly) {
    const SignCase& c = GetParam();
    Bytes data = le16_bytes(VALUES);
    open_module(data);
    SampleEntry& entry = entry_at(0, "S", "S.SMP", 0, uint32_t(data.size()));
    entry.sixteen_bit = 1;
    entry.is_signed = c.source_signed;
    save_format = c.format;
    signed_output = 0;
    unsigned_16_output = c.unsigned_asked;
    ASSERT_EQ(save_sample(0), 0) << status_line_text();
    Bytes file = read_host_file(out_path("S.SMP"));
    Bytes expected = data;
    if (c.expect_flipped)
        for (size_t i = 1; i < expected.size(); i += 2) expected[i] ^= 0x80;
    const uint32_t header = header_bytes(entry, c.format);
    EXPECT_EQ(Bytes(file.begin() + header, file.begin() + header + long(data.size())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixteenBitSignTest,
    ::testing::Values(SignCase{"RawSignedStays", SAVE_RAW, 1, 0, false},
                      SignCase{"RawUnsignedAsked", SAVE_RAW, 1, 1, true},
                      SignCase{"RawFromUnsigned", SAVE_RAW, 0, 0, true},
                      SignCase{"WavFromUnsigned", SAVE_WAV, 0, 1, true},
                      SignCase{"WavIgnoresUnsignedAsked", SAVE_WAV, 1, 1, false},
                      SignCase{"VocIgnoresUnsignedAsked", SAVE_VOC, 1, 1, false}),
    [](const ::testing::TestParamInfo<SignCase>& info) { return std::string(info.param.name); });

// A delta-coded 16-bit sample longer than every piece saving moves at once:
// the sum carries on across the pieces (unlike `packed` data's).
TEST_F(ExportTest, DeltaCoded16BitSampleSumsAcrossEveryPiece) {
    const size_t frames = 700000;  // 1.4 MB: more than one large piece
    std::vector<int16_t> values(frames);
    for (size_t i = 0; i < frames; ++i) values[i] = int16_t((i * 37) ^ (i >> 3));
    Bytes stored;
    int16_t previous = 0;
    for (int16_t v : values) {
        uint16_t delta = uint16_t(v - previous);
        stored.push_back(uint8_t(delta));
        stored.push_back(uint8_t(delta >> 8));
        previous = v;
    }
    open_module(stored);
    SampleEntry& entry = entry_at(0, "D", "D.WAV", 0, uint32_t(stored.size()));
    entry.sixteen_bit = 1;
    entry.delta_coded = 1;
    entry.is_signed = 1;
    save_format = SAVE_RAW;
    ASSERT_EQ(save_sample(0), 0) << status_line_text();
    EXPECT_EQ(read_host_file(out_path("D.WAV")), le16_bytes(values));
}

}  // namespace
