// What --list and --json print for one loaded module.
#pragma once
#include <cstdint>
#include <string>

#include "modules/sample_table.h"
#include "rip/rip_options.h"

struct ListedModule {
    std::string path;           // as given or found
    const char* format;         // "MOD", "S3M", ...
    const SampleEntry* entries;
    uint16_t count;             // entries in use
    IndexSet only;              // the samples to show
};

// A heading with the path, the format and the sample count, then one line
// per sample: index, name, file name, length, rate, volume, loop start,
// loop end, looping, signed, packed. Ends with a newline.
std::string listing_table(const ListedModule& module);

// One JSON object on one line (no newline): "module", "format",
// "sample_count" and "samples", each sample with its "index" and every
// field of its entry by its name.
std::string listing_json(const ListedModule& module);
