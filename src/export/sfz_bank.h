// A module's samples as one SFZ instrument: a text file of one region per
// sample, beside the samples' files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/riff_metadata.h"

// One sample of the bank as the region plays it.
struct BankSample {
    std::string file;         // the sample's file, beside the bank (UTF-8)
    SampleMetadata metadata;  // loops, unity note, name
    uint8_t volume = 255;     // the module's, 0 to 255
};

// The bank's text. The modules hold no keymap the bank could use, so each
// sample gets a key of its own, from key 36 (C2) up in the order given
// (past key 127 they start again at 36 and share keys): a region from
// `lokey` to `hikey` on that key, tuned so
// that the key plays the sample at the module's middle-C pitch
// (pitch_keycenter, transpose and tune from the unity note), its volume in
// dB, and its loop: loop_mode loop_continuous (a sustain loop:
// loop_sustain) with loop_type forward, alternate (ping-pong) or backward,
// loop_start and loop_end its first and last frame (inclusive). The file
// says so in a comment at its top.
std::string sfz_bank_text(const std::string& module_name, const std::vector<BankSample>& samples);

// The key of the `position`th sample of a bank (from 0).
int sfz_key_of(size_t position);
