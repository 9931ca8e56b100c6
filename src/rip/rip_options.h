// The command line of wavepick-rip: what to do, with which files, and how
// the samples are saved.
#pragma once
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "export/save_sample.h"
#include "modules/sample_table.h"
#include "rip/sample_filters.h"

// The ripper's formats: the six of the full-screen program (SaveFormat),
// then those it alone writes.
constexpr uint8_t RIP_FLAC = SAVE_FORMAT_COUNT;
constexpr uint8_t RIP_AIFF = SAVE_FORMAT_COUNT + 1;
// A bank: the samples as WAV files (with --wav-loops' chunks) and a .sfz
// file of the module's that plays them.
constexpr uint8_t RIP_SFZ = SAVE_FORMAT_COUNT + 2;
// A SoundFont 2 bank of each module, holding its samples.
constexpr uint8_t RIP_SF2 = SAVE_FORMAT_COUNT + 3;
constexpr uint8_t RIP_FORMAT_COUNT = SAVE_FORMAT_COUNT + 4;

enum class RipAction { rip, list, json, json_lines, help, version };

// The sample indices --only lets through; every index when it is not given.
// It covers the largest table the ripper loads.
using IndexSet = std::bitset<LARGEST_SAMPLE_TABLE>;

struct RipOptions {
    RipAction action = RipAction::rip;
    std::vector<std::string> paths;      // modules and folders, in the order given
    std::string output_folder = ".";
    uint8_t format = SAVE_WAV;           // a SaveFormat or one of the ripper's (RIP_FLAC ...)
    int signed_output = -1;              // 1 signed, 0 unsigned, -1 the format's default
    bool recursive = false;
    bool folder_per_module = false;
    bool add_extension = false;
    bool no_clobber = false;
    bool wav_loops = false;
    bool quiet = false;
    bool dedupe = false;                 // each distinct sample once per run
    std::string name_template;           // --name; empty: the names as they are
    SampleFilters filters;               // the samples left out
    double unroll_seconds = 0;           // --unroll; 0: loops stay loops
    unsigned jobs = 0;                   // modules at once; 0: one per processor
    IndexSet only = IndexSet().set();
    bool only_given = false;             // --only: a chosen index a module lacks is a failure
};

struct ParsedOptions {
    bool ok = false;
    std::string error;  // a usage error, for standard error
    RipOptions options;
};

// The words after the program name. --help and --version end the parse.
ParsedOptions parse_rip_options(const std::vector<std::string>& words);

// "1,3-5": single indices and ranges, 0 to 3999, separated by commas.
bool parse_index_list(const std::string& text, IndexSet& selected, std::string& error);

// What a module of `sample_count` samples lacks of the indices chosen:
// "no sample 31; it has 31, numbered 0 to 30", "no samples 31 to 40 and 45;
// ...", "...; it has none"; empty when it has every one of them.
std::string missing_samples_text(const IndexSet& chosen, int sample_count);

// The format of a -f word ("raw", "st3", "far", "xtracker", "wav", "voc",
// "flac", "aiff", "sfz", "sf2", in any case); -1 for any other word.
int save_format_from_word(const std::string& word);

// The number of modules ripped at once: the one asked for, else one per
// processor.
unsigned effective_jobs(const RipOptions& options);

// The signedness a save uses: the one asked for, else the format's own.
uint8_t effective_signed_output(const RipOptions& options);

// The text of --help. Its list of module formats comes from the loader's
// table, so it names every format the ripper reads.
std::string rip_usage();
