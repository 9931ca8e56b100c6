// What --list and --json print for one loaded module.
#pragma once
#include <cstdint>
#include <string>

#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "rip/rip_options.h"

struct ListedModule {
    std::string path;           // as given or found
    const char* format;         // "MOD", "S3M", ...
    const SampleEntry* entries;
    uint16_t count;             // entries in use
    IndexSet only;              // the samples to show
    // Which reader read it: "wavepick" or "libxmp" (the loaded module's).
    const char* reader = loaded_module_reader_name();
    // The content hash of each entry (content_hash_hex), "" for one whose
    // bytes the module does not hold; nullptr lists no hashes.
    const std::string* hashes = nullptr;
    // Why the filters leave each entry out, "" for one they let through;
    // nullptr when no filter is given.
    const std::string* filtered = nullptr;
};

// A heading with the path, the format (with "read by libxmp" for a module
// the fallback read) and the sample count, then one line per sample: index,
// name, file name, length, rate, volume, loop start, loop end, looping,
// signed, packed, bits, channels, and the content hash when there are
// hashes. Ends with a newline.
std::string listing_table(const ListedModule& module);

// One JSON object on one line (no newline): "module", "format", "reader",
// "sample_count" and "samples", each sample with its "index", every field
// of its entry by its name, its "bits" and "channels", and "content_hash"
// (null for a sample whose bytes the module does not hold) when there are
// hashes; and "filtered" with the reason for a sample the filters leave out.
std::string listing_json(const ListedModule& module);
