#include "demo_module_set.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int CYCLE = 32;           // bytes per period: middle C at 8363 Hz
constexpr uint32_t LENGTH = 8192;   // about one second
constexpr double PI = 3.14159265358979323846;

enum class Wave { sine, square, saw, noise };

// Signed 8-bit values (0 is silence).
std::vector<int8_t> wave(Wave kind) {
    std::vector<int8_t> v(LENGTH);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < LENGTH; ++i) {
        const int phase = int(i % CYCLE);
        switch (kind) {
            case Wave::sine: v[i] = int8_t(std::lround(100 * std::sin(2 * PI * phase / CYCLE))); break;
            case Wave::square: v[i] = phase < CYCLE / 2 ? 80 : -80; break;
            case Wave::saw: v[i] = int8_t(-100 + phase * 200 / (CYCLE - 1)); break;
            case Wave::noise:
                seed = seed * 1103515245u + 12345u;
                v[i] = int8_t(int((seed >> 16) & 0xFF) - 128);
                // Fade out so it sounds like a hit, not a hiss.
                v[i] = int8_t(v[i] * int(LENGTH - i) / int(LENGTH));
                break;
        }
    }
    return v;
}

Bytes stored(const std::vector<int8_t>& values, bool is_signed, bool delta) {
    Bytes out(values.size());
    uint8_t previous = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const uint8_t value = is_signed ? uint8_t(values[i]) : uint8_t(values[i] + 128);
        out[i] = delta ? uint8_t(value - previous) : value;
        previous = value;
    }
    return out;
}

struct Format {
    const char* file;
    Bytes (*write)(const ModuleSpec&);
    bool is_signed;
    bool all_delta;    // the format's data is always delta-coded
    uint8_t full_volume;
};

ModuleSpec demo_spec(const Format& format) {
    struct Sample {
        const char* name;
        const char* file_name;
        Wave wave;
        bool looping;
        bool delta;
    };
    const Sample samples[] = {
        {"Sine, looping", "SINE.SMP", Wave::sine, true, false},
        {"Square 16 chars!", "SQUARE.SMP", Wave::square, true, false},
        {"Saw, one shot", "SAW.SMP", Wave::saw, false, false},
        {"", "NOISE.SMP", Wave::noise, false, true},  // the one without a name
    };
    ModuleSpec layout;
    layout.title = "Wavepick demo";
    layout.s3m_signed = format.is_signed;
    for (const Sample& s : samples) {
        SampleSpec sample;
        sample.name = s.name;
        sample.file_name = s.file_name;
        // Only DMF marks single samples delta-coded: there the noise is.
        sample.delta_coded = format.all_delta || (s.delta && std::string(format.file) == "DEMO.DMF");
        sample.data = stored(wave(s.wave), format.is_signed, sample.delta_coded);
        sample.looping = s.looping;
        sample.loop_start = 0;  // whole cycles loop without a click
        sample.loop_end = s.looping ? LENGTH : 0;
        sample.volume = format.full_volume;
        layout.samples.push_back(sample);
    }
    return layout;
}

}  // namespace

std::vector<DemoModule> demo_modules() {
    static const Format formats[] = {
        {"DEMO.MOD", write_mod, true, false, 64},      {"DEMO.S3M", write_s3m, false, false, 64},
        {"VARIANT.S3M", write_s3m_variant, true, false, 64}, {"DEMO.STM", write_stm, true, false, 64},
        {"DEMO.669", write_669, false, false, 64},     {"DEMO.MTM", write_mtm, false, false, 64},
        {"DEMO.ULT", write_ult, true, false, 255},     {"DEMO.FAR", write_far, true, false, 15},
        {"DEMO.AMF", write_amf, false, false, 64},     {"DEMO.DSM", write_dsm, true, false, 64},
        {"DEMO.PSM", write_psm, true, true, 64},       {"DEMO.MED", write_med, true, false, 64},
        {"DEMO.DMF", write_dmf, false, false, 255},    {"DEMO.OKT", write_okt, true, false, 64},
    };
    std::vector<DemoModule> modules;
    for (const Format& format : formats) modules.push_back({format.file, format.write(demo_spec(format))});
    return modules;
}
