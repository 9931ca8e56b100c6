// Writes the fuzz target's seeds into a folder, one file each: the seed
// modules, and IT compressed sample data for the decoder the target also runs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures/mended_layouts.h"
#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "fixtures/xmp_module_writers.h"
#include "modules/fallback_reply.h"

namespace {

std::vector<SeedModule> compressed_samples() {
    std::vector<int8_t> eight;
    std::vector<int16_t> sixteen;
    for (int i = 0; i < 0x9000; ++i) {
        const double wave = std::sin(i * 0.05) + 0.1 * std::sin(i * 1.7);
        eight.push_back(int8_t(100 * wave));
        sixteen.push_back(int16_t(28000 * wave));
    }
    return {
        {"IT214_8bit", it_compress8(eight, false)},
        {"IT215_8bit", it_compress8(eight, true)},
        {"IT214_16bit", it_compress16(sixteen, false, 1)},
        {"IT215_16bit", it_compress16(sixteen, true)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<SeedModule> seeds = seed_modules();
    for (SeedModule& seed : compressed_samples()) seeds.push_back(std::move(seed));
    // Modules that only libxmp reads for us: the fallback's way in.
    for (SeedModule& seed : xmp_seed_modules()) seeds.push_back(std::move(seed));
    for (SeedModule& seed : xm_it_seed_modules()) seeds.push_back(std::move(seed));
    // Data after the patterns, cut short, out of order, ADPCM-packed.
    for (const MendedLayout& layout : mended_layouts()) {
        std::string name = "mended_" + layout.name;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        seeds.push_back({name, layout.bytes});
    }
    // An answer of libxmp's helper process, for the decoder of answers.
    FallbackModule answer;
    const std::vector<SeedModule> libxmp_seeds = xmp_seed_modules();
    const SeedModule& mmd1 = libxmp_seeds[1];
    if (fallback_read_module_in_process(mmd1.bytes.data(), mmd1.bytes.size(), nullptr, answer) == FALLBACK_OK) {
        std::vector<uint8_t> message;
        encode_fallback_reply(FALLBACK_OK, answer, message);
        seeds.push_back({"HELPER_ANSWER", Bytes(message.begin(), message.end())});
    }
    for (const SeedModule& seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
