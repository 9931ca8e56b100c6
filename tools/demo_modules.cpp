// Writes the demo modules into a folder (see demo_module_set.h).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "demo_module_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const DemoModule& module : demo_modules()) {
        std::ofstream out(folder / module.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(module.bytes.data()), std::streamsize(module.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / module.file).c_str());
            return 1;
        }
    }
    return 0;
}
