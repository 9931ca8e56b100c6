// The modules our own readers decline, read through libxmp: it knows many
// more formats (MED MMD1 to MMD3, 15-sample Soundtracker MODs, Asylum AMF,
// RIFF DSM, Unreal UMX, Digital Symphony, ...). Unlike the readers, which
// only note where the data lies in the file, this copies each sample's data
// out of libxmp, because libxmp hands over decoded data, not file offsets.
//
// libxmp parses in a helper process (library_helper.h), never in the
// program: a file that crashes it, makes it spin or eat memory costs that
// file alone. Its answer comes back as a message that is checked like any
// outside input (fallback_reply.h). libxmp is given the module as a file,
// not as memory, because some of its formats (Digital Symphony, Magnetic
// Fields Packer) load only from files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One sample with data, as libxmp decoded it.
struct FallbackSample {
    int index = 0;              // the sample's number in libxmp's list, from 0
    int instrument = -1;        // the instrument slot that plays it, from 0; -1: none
    std::string name;           // the instrument's name, else the sample's own
    // Signed 8-bit values, or signed 16-bit values little-endian, one
    // channel: `frames` × bits / 8 bytes.
    std::vector<uint8_t> data;
    uint8_t bits = 8;           // 8 or 16
    uint8_t channels = 1;       // libxmp 4.5 keeps only the first channel of a stereo sample
    // The sample as libxmp holds it, `len` frames, the frames after a loop
    // end included (a 15-sample Soundtracker MOD's looping sample begins at
    // its loop start, as Soundtracker plays it).
    uint32_t frames = 0;
    uint32_t loop_start = 0;    // in frames
    uint32_t loop_end = 0;      // in frames, not beyond `frames`
    bool looping = false;
    bool ping_pong = false;     // the loop runs forward and back
    uint8_t volume = 255;       // 0 to 255, as the sample table holds it
    uint32_t rate = 8363;       // Hz of the middle-C note
    bool reverse = false;       // the loop plays backwards
    bool tuned = false;         // an instrument tunes it by `transpose` and `finetune`
    int transpose = 0;          // semitones from middle C, as `rate` is worked out
    int finetune = 0;           // 128ths of a semitone
};

struct FallbackModule {
    std::string format;  // the format's name as libxmp gives it ("MED 2.10/OctaMED", ...)
    std::string title;   // the module's title; the file's base name when the module has none
    // Samples without data (and synthesised instruments) are left out; the
    // others keep their `index`.
    std::vector<FallbackSample> samples;
    // The samples with data the module holds: more than samples.size()
    // when there were more than LARGEST_SAMPLE_TABLE.
    uint32_t sample_total = 0;
};

constexpr uint16_t FALLBACK_OK = 0;
constexpr uint16_t FALLBACK_NOT_A_MODULE = 1;
constexpr uint16_t FALLBACK_DAMAGED = 2;
constexpr uint16_t FALLBACK_NOT_UNPACKED = 3;
constexpr uint16_t FALLBACK_OUT_OF_MEMORY = 4;
constexpr uint16_t FALLBACK_TOO_LARGE = 5;
constexpr uint16_t FALLBACK_SYSTEM_ERROR = 6;
constexpr uint16_t FALLBACK_LIBRARY_ERROR = 7;
// libxmp itself failed on the file: its helper crashed (fallback_crash_signal
// says by which signal), or gave no answer within LIBRARY_TIME_LIMIT_SECONDS.
// A helper that ran out of memory gives FALLBACK_OUT_OF_MEMORY.
constexpr uint16_t FALLBACK_CRASHED = 8;
constexpr uint16_t FALLBACK_TIMED_OUT = 9;

// Loads the module in `bytes` with libxmp, in the helper process, and
// fills `module` (replacing what it held). `path` may be null; only its
// base name is used, as the title of a module that has none. On an error
// `module` is left empty.
uint16_t fallback_read_module(const uint8_t* bytes, size_t size, const char* path, FallbackModule& module);

// The signal that ended libxmp's helper at the last FALLBACK_CRASHED (0
// when it exited without an answer).
int fallback_crash_signal();

// The same load in this process, as the helper does it: for the
// comparisons of the isolation's benchmark and tests. Nothing else calls it.
uint16_t fallback_read_module_in_process(const uint8_t* bytes, size_t size, const char* path,
                                         FallbackModule& module);

// What went wrong, in words: "not a module libxmp reads", ...
const char* fallback_result_text(uint16_t result);

// Whether libxmp recognises the bytes as a module, by its format tests
// only, without loading; the format's name into `format` when given. A
// module it recognises can still fail to load when it is damaged. The
// tests parse too, so they run in the helper as well; a helper that fails
// on them recognises nothing.
bool fallback_recognises(const uint8_t* bytes, size_t size, std::string* format = nullptr);

// The middle-C rate of a sample tuned `transpose` semitones and `finetune`
// 128ths of a semitone away from 8363 Hz, as libxmp tunes its samples
// (MED modules apart, whose transposes it keeps 36 semitones higher).
uint32_t fallback_rate(int transpose, int finetune);
