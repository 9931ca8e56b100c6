// The module formats the loader knows, one record each: the signature that
// marks a file of the format, the reader that fills the sample table from
// it, and the format's name. Detection, the loader's format name and the
// ripper's list of formats all come from this one table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "modules/sample_table.h"

// Detection reads SIGNATURE_WINDOW bytes at each of these offsets, in this
// order, and looks for the signatures only in what it read there. The last
// window ends at 1084, where every reader starts.
constexpr uint32_t SIGNATURE_PLACES[] = {0, 44, 20, 1080};
constexpr uint32_t SIGNATURE_PLACE_COUNT = sizeof SIGNATURE_PLACES / sizeof SIGNATURE_PLACES[0];
constexpr uint32_t SIGNATURE_WINDOW = 4;

// The bytes read at each place, in the order of SIGNATURE_PLACES. A window
// the file does not hold in full is all zeros, so it matches no signature.
struct SignatureWindows {
    uint8_t bytes[SIGNATURE_PLACE_COUNT][SIGNATURE_WINDOW];
};

// The bytes of `text` at `offset` of the file, compared over the text's own
// length (2 to 4 bytes). A signature without text is none.
struct Signature {
    uint32_t offset = 0;
    const char* text = nullptr;
};

constexpr int MAX_SIGNATURES = 4;

struct ModuleFormatRecord {
    // As the loader reports it: "MOD", "S3M variant".
    const char* name;
    // How the ripper's help and manual page list the format: "MED (MMD0)".
    // nullptr: another format's description covers it ("S3M and its
    // variant"), and the lists leave it out.
    const char* description;
    // A file is of the format when one of these signatures is present ...
    Signature any_of[MAX_SIGNATURES];
    // ... and this one as well, when it has a text.
    Signature with;
    // Fills the sample table; entered as readers.h says.
    void (*read)(ModuleTable& table);
    // Instead of `read`, for the readers that can decline a file that
    // carries their signature (another version of the format, say): fills
    // the table and gives true, or gives false and the fallback is asked.
    bool (*try_read)(ModuleTable& table);
};

// Strongest first: a file is of the first format whose signature it
// carries. A MOD signature at 1080 wins over everything, "!Scr" at 20 over
// "SCRM" at 44 (the two together make the S3M variant), and both over the
// signatures at offset 0, no two of which can match the same file.
std::span<const ModuleFormatRecord> module_formats();

// The first format of the table whose signature the windows carry; nullptr
// when there is none.
const ModuleFormatRecord* format_of(const SignatureWindows& windows);

// The same for the first `size` bytes of a file held in memory: what
// detection would find in a file that begins with them.
const ModuleFormatRecord* format_of_bytes(const uint8_t* bytes, size_t size);
