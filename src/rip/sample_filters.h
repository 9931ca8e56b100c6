// --min-frames, --max-frames, --looped, --unlooped, --bits, --channels,
// --skip-silent, --match: which samples a run leaves out.
#pragma once
#include <cstdint>
#include <string>

#include "modules/sample_table.h"
#include "platform/platform.h"

struct SampleFilters {
    uint64_t min_frames = 0;          // 0: no lower bound
    uint64_t max_frames = UINT64_MAX;
    bool looped = false;              // only samples that loop
    bool unlooped = false;            // only samples that do not
    int bits = 0;                     // 8 or 16; 0: either
    int channels = 0;                 // 1 or 2; 0: either
    bool skip_silent = false;         // leave out samples whose frames are all the same
    std::string match;                // a glob on the sample's name, any case; empty: every name

    bool any() const {
        return min_frames > 0 || max_frames != UINT64_MAX || looped || unlooped || bits != 0 || channels != 0 ||
               skip_silent || !match.empty();
    }
};

// Why the filters leave `entry` out ("shorter than 100 frames", "silent",
// ...); empty when they let it through. The silence test reads the
// sample's data from `source`, the open file that holds it at its
// file_offset (a sample the module does not hold whole is not silent).
std::string filter_reason(const SampleFilters& filters, const SampleEntry& entry, FileHandle source, bool held);

// Whether every frame of the entry's data in `source` holds the same
// values; false when the data cannot be read.
bool sample_is_silent(const SampleEntry& entry, FileHandle source);
