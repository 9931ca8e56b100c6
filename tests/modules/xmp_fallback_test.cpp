#include "modules/xmp_fallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "fixtures/xmp_module_writers.h"

namespace {

std::vector<int16_t> ramp(int count, int from, int step) {
    std::vector<int16_t> frames;
    for (int i = 0; i < count; ++i) frames.push_back(int16_t(from + i * step));
    return frames;
}

XmpSampleSpec sample(const std::string& name, std::vector<int16_t> frames, uint8_t volume) {
    XmpSampleSpec s;
    s.name = name;
    s.frames = std::move(frames);
    s.volume = volume;
    return s;
}

uint16_t read(const Bytes& bytes, FallbackModule& module, const char* path = nullptr) {
    return fallback_read_module(bytes.data(), bytes.size(), path, module);
}

// Looks a sample up by its index in the module.
const FallbackSample* find_sample(const FallbackModule& module, int index) {
    for (const FallbackSample& s : module.samples) {
        if (s.index == index) return &s;
    }
    return nullptr;
}

// What the test modules expect of one sample.
struct Expected {
    int index, instrument;
    std::string name;
    Bytes data;
    uint8_t bits;
    uint32_t frames, loop_start, loop_end;
    bool looping, ping_pong;
    uint8_t volume;
    uint32_t rate;
};

void expect_samples(const FallbackModule& module, const std::vector<Expected>& expected) {
    ASSERT_EQ(module.samples.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE("sample " + std::to_string(e.index));
        const FallbackSample* s = find_sample(module, e.index);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->instrument, e.instrument);
        EXPECT_EQ(s->name, e.name);
        // The whole sample, the frames after a loop end too; libxmp writes
        // its mixer's copy of the loop over the first few of those, so the
        // bytes are compared up to the loop end.
        EXPECT_EQ(s->data.size(), e.data.size());
        const size_t compared = e.looping ? size_t(e.loop_end) * e.bits / 8 : e.data.size();
        ASSERT_LE(compared, s->data.size());
        EXPECT_EQ(Bytes(s->data.begin(), s->data.begin() + long(compared)),
                  Bytes(e.data.begin(), e.data.begin() + long(compared)));
        EXPECT_EQ(s->bits, e.bits);
        EXPECT_EQ(s->channels, 1);
        EXPECT_EQ(s->frames, e.frames);
        EXPECT_EQ(s->data.size(), size_t(s->frames) * s->bits / 8);
        EXPECT_EQ(s->loop_start, e.loop_start);
        EXPECT_EQ(s->loop_end, e.loop_end);
        EXPECT_EQ(s->looping, e.looping);
        EXPECT_EQ(s->ping_pong, e.ping_pong);
        EXPECT_EQ(s->volume, e.volume);
        EXPECT_EQ(s->rate, e.rate);
    }
}

TEST(XmpFallback, SoundtrackerModuleReadsEndToEnd) {
    XmpModuleSpec layout;
    layout.title = "fifteen slots";
    XmpSampleSpec loop = sample("looping ramp", ramp(32, -64, 4), 48);
    loop.loop_length = 16;  // frames 0 to 16 of 32
    XmpSampleSpec empty;
    empty.name = "empty slot";
    XmpSampleSpec shot = sample("one shot", ramp(20, 100, -10), 32);
    XmpSampleSpec quiet = sample("", ramp(8, 1, 1), 0);
    layout.samples = {loop, empty, shot, quiet};
    FallbackModule module;
    ASSERT_EQ(read(write_soundtracker15(layout), module), FALLBACK_OK);
    EXPECT_NE(module.format.find("Soundtracker"), std::string::npos) << module.format;
    EXPECT_EQ(module.title, "fifteen slots");
    // The empty slot is left out; the others keep their numbers. A repeat
    // of one word stays in the loop fields of a sample that does not loop,
    // as the MOD reader keeps it.
    expect_samples(module, {
        {0, 0, "looping ramp", expected_sample_bytes(loop), 8, 32, 0, 16, true, false, 191, 8363},
        {2, 2, "one shot", expected_sample_bytes(shot), 8, 20, 0, 2, false, false, 127, 8363},
        {3, 3, "", expected_sample_bytes(quiet), 8, 8, 0, 2, false, false, 0, 8363},
    });
}

TEST(XmpFallback, Mmd1ReadsEndToEnd) {
    XmpModuleSpec layout;
    layout.title = "med song";
    XmpSampleSpec bass = sample("bass", ramp(64, -128, 4), 64);
    bass.loop_start = 16;
    bass.loop_length = 32;
    bass.transpose = -12;  // an octave down: half the rate
    XmpSampleSpec empty;
    XmpSampleSpec lead = sample("lead", ramp(40, 50, -2), 16);
    lead.transpose = 2;
    lead.finetune = 3;
    layout.samples = {bass, empty, lead};
    FallbackModule module;
    ASSERT_EQ(read(write_mmd1(layout), module), FALLBACK_OK);
    EXPECT_NE(module.format.find("MED"), std::string::npos) << module.format;
    EXPECT_EQ(module.title, "med song");
    // libxmp numbers only the samples with data, so the lead is its
    // sample 1 but instrument 2. 8363 / 2 = 4181.5; 8363 × 2^((2 + 3/8) / 12)
    // = 9592.7.
    expect_samples(module, {
        {0, 0, "bass", expected_sample_bytes(bass), 8, 64, 16, 48, true, false, 255, 4182},
        {1, 2, "lead", expected_sample_bytes(lead), 8, 40, 0, 0, false, false, 63, 9593},
    });
}

TEST(XmpFallback, ModFinetunesGiveTheTrackersRates) {
    // The finetune nibble against the middle-C rates of the trackers'
    // period tables; the exact eighth-semitone steps lie within 0.5 %.
    const struct {
        uint8_t nibble;
        double rate;
    } cases[] = {{0x0, 8363}, {0x1, 8413}, {0x4, 8581}, {0x7, 8757}, {0x8, 7895}, {0xC, 8107}, {0xF, 8280}};
    ModuleSpec layout;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SampleSpec s;
        s.name = "tuned " + std::to_string(i);
        s.data = Bytes(16, uint8_t(i));
        layout.samples.push_back(s);
    }
    Bytes bytes = write_mod(layout);
    for (size_t i = 0; i < std::size(cases); ++i) bytes[20 + 30 * i + 24] = cases[i].nibble;
    FallbackModule module;
    ASSERT_EQ(read(bytes, module), FALLBACK_OK);
    ASSERT_EQ(module.samples.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(module.samples[i].rate, cases[i].rate, cases[i].rate * 0.005) << "nibble " << int(cases[i].nibble);
    }
    EXPECT_EQ(module.samples[0].rate, 8363u);
}

TEST(XmpFallback, SixteenBitAndPingPongSamples) {
    // MMD1 instruments of type 16-bit do not load in libxmp 4.5, so an XM
    // carries the 16-bit and ping-pong cases.
    XmSampleSpec wide;
    wide.name = "wide";
    wide.sixteen_bit = true;
    wide.frames = ramp(24, -12000, 1000);
    wide.loop_start = 4;
    wide.loop_length = 8;
    wide.loop_type = 2;  // ping-pong
    wide.volume = 40;
    wide.relative_note = -12;
    wide.finetune = 16;
    XmSampleSpec narrow;
    narrow.name = "narrow";
    narrow.frames = ramp(20, -50, 5);
    narrow.loop_start = 2;
    narrow.loop_length = 10;
    narrow.loop_type = 1;  // forward
    XmModuleSpec layout;
    layout.instruments = {{"wide instrument", {wide}}, {"", {narrow}}};
    FallbackModule module;
    ASSERT_EQ(read(write_xm(layout), module), FALLBACK_OK);

    // Both keep their frames after the loop end (where libxmp writes its
    // unrolled loops over some). 16-bit data comes little-endian.
    Bytes wide_data;
    for (int i = 0; i < 24; ++i) {
        const uint16_t v = uint16_t(int16_t(-12000 + 1000 * i));
        wide_data.push_back(uint8_t(v));
        wide_data.push_back(uint8_t(v >> 8));
    }
    Bytes narrow_data;
    for (int i = 0; i < 20; ++i) narrow_data.push_back(uint8_t(int8_t(narrow.frames[size_t(i)])));
    // 8363 × 2^((-12 + 16/128) / 12) = 4211.8; an instrument without a
    // name gives the sample's.
    expect_samples(module, {
        {0, 0, "wide instrument", wide_data, 16, 24, 4, 12, true, true, 159, 4212},
        {1, 1, "narrow", narrow_data, 8, 20, 2, 12, true, false, 255, 8363},
    });
}

TEST(XmpFallback, StereoSampleKeepsItsFirstChannel) {
    ItSampleSpec pair;
    pair.name = "pair";
    pair.sixteen_bit = true;
    pair.stereo = true;
    pair.left = ramp(8, 0, 100);
    pair.right = ramp(8, -1, -100);
    pair.c5_speed = 22050;
    ItModuleSpec layout;
    layout.samples = {pair};
    FallbackModule module;
    ASSERT_EQ(read(write_it(layout), module), FALLBACK_OK);
    ASSERT_EQ(module.samples.size(), 1u);
    const FallbackSample& s = module.samples[0];
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.frames, 8u);
    Bytes left;
    for (int16_t v : pair.left) left.push_back(uint8_t(uint16_t(v))), left.push_back(uint8_t(uint16_t(v) >> 8));
    EXPECT_EQ(s.data, left);
    EXPECT_NEAR(s.rate, 22050, 10);
}

TEST(XmpFallback, UntitledModuleTakesTheFileName) {
    XmpModuleSpec layout;
    layout.title = "";
    layout.samples = {sample("only", ramp(16, 0, 3), 64)};
    FallbackModule module;
    ASSERT_EQ(read(write_mmd1(layout), module, "/music/old/SPACE.MED"), FALLBACK_OK);
    EXPECT_EQ(module.title, "SPACE.MED");
    ASSERT_EQ(read(write_mmd1(layout), module, nullptr), FALLBACK_OK);
    EXPECT_EQ(module.title, "");
}

TEST(XmpFallback, RecognisesWithoutLoading) {
    XmpModuleSpec layout;
    layout.samples = {sample("only", ramp(16, 0, 3), 64)};
    std::string format;
    EXPECT_TRUE(fallback_recognises(write_mmd1(layout).data(), write_mmd1(layout).size(), &format));
    EXPECT_NE(format.find("MED"), std::string::npos) << format;
    const Bytes soundtracker = write_soundtracker15(layout);
    EXPECT_TRUE(fallback_recognises(soundtracker.data(), soundtracker.size(), &format));
    EXPECT_NE(format.find("Soundtracker"), std::string::npos) << format;
    const Bytes text(2000, 'x');
    EXPECT_FALSE(fallback_recognises(text.data(), text.size()));
    EXPECT_FALSE(fallback_recognises(nullptr, 0));
}

TEST(XmpFallback, ForeignBytesAreNotAModule) {
    std::mt19937 random(1234);
    for (size_t size : {size_t(1), size_t(64), size_t(1084), size_t(5000)}) {
        Bytes bytes(size);
        for (uint8_t& b : bytes) b = uint8_t(random());
        FallbackModule module;
        module.title = "left from before";
        EXPECT_EQ(read(bytes, module), FALLBACK_NOT_A_MODULE) << size;
        EXPECT_TRUE(module.title.empty());
        EXPECT_TRUE(module.samples.empty());
    }
    FallbackModule module;
    EXPECT_EQ(fallback_read_module(nullptr, 0, nullptr, module), FALLBACK_NOT_A_MODULE);
}

TEST(XmpFallback, DamagedModulesGiveAnErrorOrConsistentSamples) {
    XmpModuleSpec layout;
    XmpSampleSpec loop = sample("loop", ramp(200, -100, 1), 64);
    loop.loop_start = 20;
    loop.loop_length = 100;
    layout.samples = {loop, sample("second", ramp(100, 0, 1), 32)};
    const Bytes whole = write_mmd1(layout);
    // Cut inside the header, the song, the block and the sample pointers:
    // libxmp refuses the module.
    for (size_t cut : {size_t(4), size_t(30), size_t(400), size_t(900), size_t(1880)}) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        FallbackModule module;
        const uint16_t result = read(part, module);
        EXPECT_TRUE(result == FALLBACK_NOT_A_MODULE || result == FALLBACK_DAMAGED) << cut << ": " << result;
        EXPECT_TRUE(module.samples.empty());
    }
    // A song pointer beyond the end of the file.
    Bytes wild = whole;
    put_be32(wild, 8, 0x7FFFFF00);
    FallbackModule module;
    const uint16_t wild_result = read(wild, module);
    EXPECT_TRUE(wild_result == FALLBACK_NOT_A_MODULE || wild_result == FALLBACK_DAMAGED) << wild_result;
    // Every cut and every flipped byte: whatever libxmp makes of it, the
    // samples stay within their own data.
    std::mt19937 random(99);
    for (size_t cut = 1; cut < whole.size(); cut += 37) {
        Bytes part(whole.begin(), whole.begin() + long(cut));
        part[random() % part.size()] ^= uint8_t(1 + random() % 255);
        if (read(part, module) != FALLBACK_OK) continue;
        for (const FallbackSample& s : module.samples) {
            EXPECT_EQ(s.data.size(), size_t(s.frames) * s.bits / 8) << cut;
            EXPECT_LE(s.loop_start, s.loop_end) << cut;
            EXPECT_LE(s.loop_end, s.frames) << cut;
        }
    }
}

TEST(XmpFallback, EveryResultHasItsOwnWords) {
    const uint16_t results[] = {FALLBACK_NOT_A_MODULE, FALLBACK_DAMAGED,     FALLBACK_NOT_UNPACKED,
                                FALLBACK_OUT_OF_MEMORY, FALLBACK_TOO_LARGE, FALLBACK_SYSTEM_ERROR,
                                FALLBACK_LIBRARY_ERROR};
    std::set<std::string> texts;
    for (uint16_t r : results) texts.insert(fallback_result_text(r));
    EXPECT_EQ(texts.size(), std::size(results));
    EXPECT_STREQ(fallback_result_text(FALLBACK_NOT_A_MODULE), "not a module libxmp reads");
    EXPECT_STREQ(fallback_result_text(FALLBACK_DAMAGED), "the module is damaged");
    EXPECT_STREQ(fallback_result_text(FALLBACK_OUT_OF_MEMORY), "out of memory");
}

}  // namespace
