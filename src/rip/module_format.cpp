#include "rip/module_format.h"

#include <cstdint>
#include <cstring>

namespace {

struct StartSignature {
    const char* text;
    const char* format;
};

// load_module's order: a later match replaces an earlier one.
constexpr StartSignature START_SIGNATURES[] = {
    {"if", "669"},  {"PSM", "PSM"},   {"AMF", "AMF"},   {"FAR", "FAR"},   {"MTM", "MTM"},
    {"DSM", "DSM"}, {"DDMF", "DMF"},  {"MAS_", "ULT"},  {"MMD0", "MED"},  {"OKTA", "OKT"},
};

// The 4 bytes at `offset`, cleared when the file does not hold them all.
void read_window(FileHandle file, int32_t offset, uint8_t* window) {
    std::memset(window, 0, 4);
    if (dos_seek(file, offset, SEEK_FROM_START) != offset || dos_read(file, window, 4) != 4) {
        std::memset(window, 0, 4);
    }
}

bool starts_with(const uint8_t* window, const char* text) {
    return std::memcmp(window, text, std::strlen(text)) == 0;
}

}  // namespace

const char* module_format_name(FileHandle file) {
    uint8_t window[4];
    const char* format = "unknown";
    read_window(file, 0, window);
    for (const StartSignature& signature : START_SIGNATURES) {
        if (starts_with(window, signature.text)) format = signature.format;
    }
    read_window(file, 44, window);
    bool s3m = starts_with(window, "SCRM");
    if (s3m) format = "S3M";
    read_window(file, 20, window);
    if (starts_with(window, "!Scr")) format = s3m ? "S3M variant" : "STM";
    read_window(file, 1080, window);
    if (starts_with(window, "M.K.") || starts_with(window, "M!K!") || std::memcmp(window + 1, "CHN", 3) == 0 ||
        starts_with(window, "FLT")) {
        format = "MOD";
    }
    return format;
}
