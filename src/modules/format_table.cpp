#include "modules/format_table.h"

#include <cstring>

#include "modules/readers.h"

namespace {

constexpr ModuleFormatRecord FORMATS[] = {
    // The multi-channel relatives carry their channel count before "CHN"
    // (any digit: "8CHN", also "xCHN") or after "FLT" ("FLT4", "FLT8").
    {"MOD", "MOD (and its multi-channel relatives)",
     {{1080, "M.K."}, {1080, "M!K!"}, {1081, "CHN"}, {1080, "FLT"}}, {}, read_mod, nullptr},
    {"S3M variant", nullptr, {{20, "!Scr"}}, {44, "SCRM"}, read_s3m_variant, nullptr},
    {"S3M", "S3M and its variant", {{44, "SCRM"}}, {}, read_s3m, nullptr},
    {"STM", "STM", {{20, "!Scr"}}, {}, read_stm, nullptr},
    {"669", "669", {{0, "if"}}, {}, read_669, nullptr},
    {"MTM", "MTM", {{0, "MTM"}}, {}, read_mtm, nullptr},
    {"ULT", "ULT", {{0, "MAS_"}}, {}, read_ult, nullptr},
    {"FAR", "FAR", {{0, "FAR"}}, {}, read_far, nullptr},
    {"AMF", "AMF", {{0, "AMF"}}, {}, read_amf, nullptr},
    {"DSM", "DSM", {{0, "DSM"}}, {}, read_dsm, nullptr},
    {"PSM", "PSM", {{0, "PSM"}}, {}, read_psm, nullptr},
    {"MED", "MED (MMD0)", {{0, "MMD0"}}, {}, read_med, nullptr},
    {"DMF", "DMF (X-Tracker)", {{0, "DDMF"}}, {}, read_dmf, nullptr},
    {"OKT", "OKT (Oktalyzer)", {{0, "OKTA"}}, {}, read_okt, nullptr},
    // Asked only when none of the formats above claims the file.
    {"XM", "XM (FastTracker 2)", {{0, "Exte"}}, {}, nullptr, read_xm},
    {"IT", "IT (Impulse Tracker)", {{0, "IMPM"}}, {}, nullptr, read_it},
};

constexpr size_t text_length(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// The place whose window holds the whole signature, or SIGNATURE_PLACE_COUNT.
constexpr uint32_t window_of(const Signature& signature) {
    const size_t length = text_length(signature.text);
    for (uint32_t place = 0; place < SIGNATURE_PLACE_COUNT; ++place) {
        const uint32_t start = SIGNATURE_PLACES[place];
        if (signature.offset >= start && signature.offset + length <= start + SIGNATURE_WINDOW) return place;
    }
    return SIGNATURE_PLACE_COUNT;
}

// Every signature must lie within a window detection reads, or it could
// never be found.
constexpr bool every_signature_is_read() {
    for (const ModuleFormatRecord& format : FORMATS) {
        for (const Signature& signature : format.any_of) {
            if (signature.text != nullptr && window_of(signature) == SIGNATURE_PLACE_COUNT) return false;
        }
        if (format.with.text != nullptr && window_of(format.with) == SIGNATURE_PLACE_COUNT) return false;
    }
    return true;
}
static_assert(every_signature_is_read(), "a signature lies outside the windows detection reads");

constexpr bool is_prefix(const char* shorter, const char* longer) {
    for (; *shorter != '\0'; ++shorter, ++longer) {
        if (*shorter != *longer) return false;
    }
    return true;
}

// Two formats known by one signature alone at the same offset must never
// both match, or the order of the table, not the file, would choose.
constexpr bool lone_signatures_exclusive() {
    for (const ModuleFormatRecord& first : FORMATS) {
        for (const ModuleFormatRecord& second : FORMATS) {
            if (&first == &second || first.with.text != nullptr || second.with.text != nullptr) continue;
            for (const Signature& a : first.any_of) {
                for (const Signature& b : second.any_of) {
                    if (a.text == nullptr || b.text == nullptr || a.offset != b.offset) continue;
                    if (is_prefix(a.text, b.text)) return false;
                }
            }
        }
    }
    return true;
}
static_assert(lone_signatures_exclusive(), "two formats share a signature");

bool present(const Signature& signature, const SignatureWindows& windows) {
    const uint32_t place = window_of(signature);
    const uint8_t* window = windows.bytes[place];
    return std::memcmp(window + (signature.offset - SIGNATURE_PLACES[place]), signature.text,
                       text_length(signature.text)) == 0;
}

bool carries(const ModuleFormatRecord& format, const SignatureWindows& windows) {
    if (format.with.text != nullptr && !present(format.with, windows)) return false;
    for (const Signature& signature : format.any_of) {
        if (signature.text != nullptr && present(signature, windows)) return true;
    }
    return false;
}

}  // namespace

std::span<const ModuleFormatRecord> module_formats() { return FORMATS; }

const ModuleFormatRecord* format_of(const SignatureWindows& windows) {
    for (const ModuleFormatRecord& format : FORMATS) {
        if (carries(format, windows)) return &format;
    }
    return nullptr;
}

const ModuleFormatRecord* format_of_bytes(const uint8_t* bytes, size_t size) {
    SignatureWindows windows{};
    for (uint32_t place = 0; place < SIGNATURE_PLACE_COUNT; ++place) {
        const uint32_t start = SIGNATURE_PLACES[place];
        // As detection reads a file: a window it does not hold whole is zeros.
        if (size >= start + SIGNATURE_WINDOW) std::memcpy(windows.bytes[place], bytes + start, SIGNATURE_WINDOW);
    }
    return format_of(windows);
}
