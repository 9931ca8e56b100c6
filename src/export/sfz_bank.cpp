#include "export/sfz_bank.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int FIRST_KEY = 36;   // C2: below it most keyboards have no keys
constexpr int LAST_KEY = 127;

const char* loop_type(uint8_t kind) {
    switch (kind) {
        case LOOP_PING_PONG: return "alternate";
        case LOOP_BACKWARD: return "backward";
        default: return "forward";
    }
}

// A text on one line: a line break would end the opcode early.
std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

std::string region(const BankSample& sample, int key) {
    const SampleMetadata& m = sample.metadata;
    // The key plays the file at its rate, which sounds unity_pitch; the
    // module plays it as middle C.
    const double shift = 60.0 - m.unity_pitch;
    const long transpose = std::lround(shift);
    const long tune = std::lround((shift - double(transpose)) * 100.0);
    const double volume = sample.volume == 0 ? -144.0 : 20.0 * std::log10(double(sample.volume) / 255.0);
    char line[256];
    std::snprintf(line, sizeof line, "<region> lokey=%d hikey=%d pitch_keycenter=%d transpose=%ld tune=%ld volume=%.2f",
                  key, key, key, transpose, tune, volume);
    std::string out = line;
    // The sustain loop where the sample has one: the one a sampler plays
    // while the key is held.
    const SampleLoop* loop = nullptr;
    for (const SampleLoop& l : m.loops) {
        if (loop == nullptr || l.sustain) loop = &l;
    }
    if (loop == nullptr) {
        out += " loop_mode=no_loop";
    } else {
        std::snprintf(line, sizeof line, " loop_mode=%s loop_type=%s loop_start=%u loop_end=%u",
                      loop->sustain ? "loop_sustain" : "loop_continuous", loop_type(loop->kind), loop->first,
                      loop->last);
        out += line;
    }
    // Last on the line, as the path may hold blanks.
    return out + " sample=" + one_line(sample.file) + "\n";
}

}  // namespace

int sfz_key_of(size_t position) {
    const size_t keys = size_t(LAST_KEY - FIRST_KEY + 1);
    return FIRST_KEY + int(position % keys);
}

std::string sfz_bank_text(const std::string& module_name, const std::vector<BankSample>& samples) {
    std::string out = "// " + one_line(module_name) + ": " + std::to_string(samples.size()) +
                      (samples.size() == 1 ? " sample" : " samples") + "\n";
    out += "// No instrument keymap: each sample on a key of its own from C2 (key 36) up, in the module's\n"
           "// order, playing it at the module's middle-C pitch.\n";
    out += "<group>\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        out += "// " + one_line(samples[i].metadata.name) + "\n";
        out += region(samples[i], sfz_key_of(i));
    }
    return out;
}
