// Writes the fuzz target's seed modules into a folder, one file each.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixtures/module_writers.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const SeedModule& seed : seed_modules()) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
