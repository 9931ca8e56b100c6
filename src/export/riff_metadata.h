// What a sample's file says about it besides its data, for the formats
// samplers, editors and DAWs read: its loops, the note it plays at its
// rate, its name and its module's. And the RIFF chunks of a WAV file that
// carry them: "smpl" and "LIST"/"INFO".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "modules/sample_table.h"

// One loop in frames: `first` and `last` are the first and the last frame
// it plays, inclusive, as the "smpl" chunk counts them.
struct SampleLoop {
    uint8_t kind = LOOP_FORWARD;  // a LoopKind
    uint32_t first = 0;
    uint32_t last = 0;
    bool sustain = false;         // played while the note is held
};

struct SampleMetadata {
    uint32_t rate = DEFAULT_SAMPLE_RATE;  // frames per second of the file
    uint32_t frames = 0;
    // The loop first, then the sustain loop; either may be missing.
    std::vector<SampleLoop> loops;
    // The MIDI note that the file played at `rate` sounds, and the fraction
    // of a semitone above it (in 2^-32 units): 60 and 0 when it sounds
    // the module's middle C.
    uint8_t unity_note = 60;
    uint32_t pitch_fraction = 0;
    double unity_pitch = 60.0;            // the same as one number
    std::string name;                     // UTF-8; empty: none
    std::string module_name;              // UTF-8; empty: none
};

// The middle-C rate the module's tuning gives the entry, not rounded: from
// its relative note and fine tune, or its C5 speed; `rate` when it stores
// neither.
double exact_middle_c_rate(const SampleEntry& entry);

// The metadata of `entry`, saved at `entry.rate`. Loops that hold no frame
// of the data are left out; a loop's end is cut to the data.
SampleMetadata sample_metadata(const SampleEntry& entry, const std::string& name, const std::string& module_name);

// The "smpl" chunk with tag and size, one loop record per loop (none when
// the sample has no loop).
std::vector<uint8_t> riff_smpl_chunk(const SampleMetadata& metadata);

// The "LIST" chunk of type "INFO" with INAM (the sample's name) and IPRD
// (the module's), each zero-terminated and padded to an even size; empty
// when the sample has neither.
std::vector<uint8_t> riff_info_chunk(const SampleMetadata& metadata);

// What follows the "data" chunk of a WAV file of `data_bytes` bytes: the
// pad byte of an odd-sized data chunk, then the "smpl" chunk when the
// sample loops and the "LIST" chunk when it has a name. Empty when neither.
std::vector<uint8_t> wav_metadata_chunks(const SampleMetadata& metadata, uint64_t data_bytes);
