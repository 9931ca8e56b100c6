#include "rip/rip_options.h"

#include <cctype>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

#include "modules/format_table.h"
#include "rip/name_template.h"

namespace {

// What the help says before and after the formats, which come from the
// loader's table.
constexpr const char USAGE_LINE[] = "Usage: wavepick-rip [OPTIONS] PATH...\n";
constexpr const char ABOUT_BEFORE_FORMATS[] = "Saves the samples of tracker modules (";
constexpr const char ABOUT_AFTER_FORMATS[] = ") as files of their own. Each PATH is a module, a folder of modules or an archive (zip, 7z, tar, tar.gz, tar.bz2, tar.xz, LHA, gz) of them. A file of another format is read through libxmp when it knows it (MED MMD1 to MMD3, 15-sample MODs, Unreal UMX, Digital Symphony and many more).";
// The help's lines are at most this wide.
constexpr size_t HELP_WIDTH = 79;

constexpr const char USAGE_OPTIONS[] =
    "\n"
    "  -o, --output DIR        save into DIR (default: the current folder)\n"
    "  -f, --format FORMAT     raw, st3, far, xtracker, wav, voc, flac, aiff, sfz\n"
    "                          (WAV files and a bank of them) or sf2 (a SoundFont\n"
    "                          of each module) (default: wav)\n"
    "      --signed            write signed 8-bit data\n"
    "      --unsigned          write unsigned 8-bit data (default: the format's\n"
    "                          own: signed for far and xtracker, else unsigned)\n"
    "  -r, --recursive         also take the modules in subfolders of a folder\n"
    "      --folder-per-module one folder for the samples of each module\n"
    "      --ext               add the format's usual extension to the file names\n"
    "      --only LIST         only the samples of LIST, such as 0,3-5 (indices as\n"
    "                          in the listing and the default file names)\n"
    "      --no-clobber        never overwrite an existing file\n"
    "      --wav-loops         WAV files get the loops, the tuning and the names\n"
    "                          (smpl and LIST chunks)\n"
    "      --list              print a table of the samples instead of saving\n"
    "      --json              print the samples as JSON instead of saving\n"
    "      --json-lines        print each module as one line of JSON once it is read\n"
    "      --dedupe            save each distinct sample once, report the others as\n"
    "                          duplicates of the first\n"
    "      --name TEMPLATE     name the files from {module}, {index}, {name},\n"
    "                          {file_name} and {ext} (default: {file_name})\n"
    "      --unroll SECONDS    play each loop out until the sample lasts SECONDS,\n"
    "                          no loop left (wav, flac and aiff)\n"
    "      --min-frames N      leave out samples of fewer than N frames\n"
    "      --max-frames N      leave out samples of more than N frames\n"
    "      --looped            only samples that loop\n"
    "      --unlooped          only samples that do not loop\n"
    "      --bits 8|16         only samples of that width\n"
    "      --channels 1|2      only mono or only stereo samples\n"
    "      --skip-silent       leave out samples whose frames are all the same\n"
    "      --match GLOB        only samples whose name matches GLOB (any case)\n"
    "  -j, --jobs N            rip N modules at once (default: one per processor)\n"
    "  -q, --quiet             no progress line and no summary\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Exit status: 0 when everything went well, 1 when a module or a sample\n"
    "failed, 2 for a usage error.\n";

// `text` in lines of at most `width` columns, broken at spaces.
std::string wrapped(const std::string& text, size_t width) {
    std::string lines;
    size_t line_start = 0;
    size_t word_start = 0;
    while (word_start < text.size()) {
        size_t word_end = text.find(' ', word_start);
        if (word_end == std::string::npos) word_end = text.size();
        const size_t line_length = lines.size() - line_start;
        if (line_length > 0 && line_length + 1 + (word_end - word_start) > width) {
            lines += '\n';
            line_start = lines.size();
        } else if (line_length > 0) {
            lines += ' ';
        }
        lines.append(text, word_start, word_end - word_start);
        word_start = word_end + 1;
    }
    return lines + '\n';
}

// "MOD, S3M, STM, ...": the formats of the loader's table that it describes
// to users, by their names.
std::string format_names() {
    std::string names;
    for (const ModuleFormatRecord& format : module_formats()) {
        if (format.description == nullptr) continue;
        if (!names.empty()) names += ", ";
        names += format.name;
    }
    return names;
}

constexpr const char* FORMAT_WORDS[RIP_FORMAT_COUNT] = {"raw", "st3", "far", "xtracker", "wav", "voc", "flac", "aiff", "sfz", "sf2"};

bool parse_index(const std::string& text, int& index) {
    if (text.empty() || text.size() > 4) return false;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    index = std::atoi(text.c_str());
    return index < LARGEST_SAMPLE_TABLE;
}

// Long options without a letter of their own get numbers above any letter.
enum LongOnly : int {
    OPT_SIGNED = 256,
    OPT_UNSIGNED,
    OPT_FOLDER_PER_MODULE,
    OPT_EXT,
    OPT_ONLY,
    OPT_NO_CLOBBER,
    OPT_WAV_LOOPS,
    OPT_LIST,
    OPT_JSON,
    OPT_JSON_LINES,
    OPT_DEDUPE,
    OPT_NAME,
    OPT_MIN_FRAMES,
    OPT_MAX_FRAMES,
    OPT_LOOPED,
    OPT_UNLOOPED,
    OPT_BITS,
    OPT_CHANNELS,
    OPT_SKIP_SILENT,
    OPT_MATCH,
    OPT_UNROLL,
};

// The one table of the options; the letters are in SHORT_OPTIONS too.
// The leading '-' hands over the paths in their places among the options;
// the ':' lets the parse tell a missing value from an unknown option.
constexpr const char SHORT_OPTIONS[] = "-:o:f:rqj:hV";
const struct option LONG_OPTIONS[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"signed", no_argument, nullptr, OPT_SIGNED},
    {"unsigned", no_argument, nullptr, OPT_UNSIGNED},
    {"recursive", no_argument, nullptr, 'r'},
    {"folder-per-module", no_argument, nullptr, OPT_FOLDER_PER_MODULE},
    {"ext", no_argument, nullptr, OPT_EXT},
    {"only", required_argument, nullptr, OPT_ONLY},
    {"no-clobber", no_argument, nullptr, OPT_NO_CLOBBER},
    {"wav-loops", no_argument, nullptr, OPT_WAV_LOOPS},
    {"list", no_argument, nullptr, OPT_LIST},
    {"json", no_argument, nullptr, OPT_JSON},
    {"json-lines", no_argument, nullptr, OPT_JSON_LINES},
    {"dedupe", no_argument, nullptr, OPT_DEDUPE},
    {"name", required_argument, nullptr, OPT_NAME},
    {"min-frames", required_argument, nullptr, OPT_MIN_FRAMES},
    {"max-frames", required_argument, nullptr, OPT_MAX_FRAMES},
    {"looped", no_argument, nullptr, OPT_LOOPED},
    {"unlooped", no_argument, nullptr, OPT_UNLOOPED},
    {"bits", required_argument, nullptr, OPT_BITS},
    {"channels", required_argument, nullptr, OPT_CHANNELS},
    {"skip-silent", no_argument, nullptr, OPT_SKIP_SILENT},
    {"match", required_argument, nullptr, OPT_MATCH},
    {"unroll", required_argument, nullptr, OPT_UNROLL},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr unsigned MOST_JOBS = 256;

const char* action_option(RipAction action) {
    switch (action) {
        case RipAction::list: return "--list";
        case RipAction::json: return "--json";
        default: return "--json-lines";
    }
}

// The state of one parse: the result so far and the signs asked for.
struct Parser {
    ParsedOptions result;
    bool saw_signed = false;
    bool saw_unsigned = false;

    bool fail(const std::string& error) {
        result.error = error;
        return false;
    }

    bool set_listing(RipAction action) {
        RipOptions& o = result.options;
        if (o.action != RipAction::rip && o.action != action) {
            // The options in the order the help lists them.
            RipAction first = o.action < action ? o.action : action;
            RipAction second = o.action < action ? action : o.action;
            return fail(std::string(action_option(first)) + " and " + action_option(second) +
                        " cannot be used together");
        }
        o.action = action;
        return true;
    }

    bool set_jobs(const std::string& value) {
        bool digits = !value.empty() && value.size() <= 3;
        for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        unsigned jobs = digits ? unsigned(std::atoi(value.c_str())) : 0;
        if (jobs == 0 || jobs > MOST_JOBS) {
            return fail("--jobs " + value + ": not a number of jobs from 1 to " + std::to_string(MOST_JOBS));
        }
        result.options.jobs = jobs;
        return true;
    }

    // A count of frames for --min-frames or --max-frames.
    bool set_frames(const char* option, const std::string& value, uint64_t& frames) {
        bool digits = !value.empty() && value.size() <= 10;
        for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) return fail(std::string(option) + " " + value + ": not a number of frames");
        frames = std::strtoull(value.c_str(), nullptr, 10);
        return true;
    }

    // One option as getopt_long found it; false with the error.
    bool apply(int option, const char* value) {
        RipOptions& o = result.options;
        const std::string text = value != nullptr ? value : "";
        switch (option) {
            case 'o':
                if (text.empty()) return fail("the output folder name is empty");
                o.output_folder = text;
                return true;
            case 'f': {
                int format = save_format_from_word(text);
                if (format < 0) return fail("unknown format '" + text + "' (raw, st3, far, xtracker, wav, voc, flac, aiff, sfz or sf2)");
                o.format = uint8_t(format);
                return true;
            }
            case OPT_ONLY: {
                std::string error;
                if (!parse_index_list(text, o.only, error)) return fail("--only " + text + ": " + error);
                o.only_given = true;
                return true;
            }
            case OPT_NAME: {
                std::string problem = name_template_problem(text);
                if (!problem.empty()) return fail("--name " + text + ": " + problem);
                o.name_template = text;
                return true;
            }
            case OPT_MIN_FRAMES: return set_frames("--min-frames", text, o.filters.min_frames);
            case OPT_MAX_FRAMES: return set_frames("--max-frames", text, o.filters.max_frames);
            case OPT_LOOPED: o.filters.looped = true; return true;
            case OPT_UNLOOPED: o.filters.unlooped = true; return true;
            case OPT_BITS:
                if (text != "8" && text != "16") return fail("--bits " + text + ": 8 or 16");
                o.filters.bits = std::atoi(text.c_str());
                return true;
            case OPT_CHANNELS:
                if (text != "1" && text != "2") return fail("--channels " + text + ": 1 or 2");
                o.filters.channels = std::atoi(text.c_str());
                return true;
            case OPT_SKIP_SILENT: o.filters.skip_silent = true; return true;
            case OPT_MATCH:
                if (text.empty()) return fail("--match: the pattern is empty");
                o.filters.match = text;
                return true;
            case OPT_UNROLL: {
                char* end = nullptr;
                const double seconds = std::strtod(text.c_str(), &end);
                if (text.empty() || end == nullptr || *end != 0 || !(seconds > 0) || seconds > 3600) {
                    return fail("--unroll " + text + ": not a number of seconds above 0 and up to 3600");
                }
                o.unroll_seconds = seconds;
                return true;
            }
            case 'j': return set_jobs(text);
            case 'r': o.recursive = true; return true;
            case 'q': o.quiet = true; return true;
            case OPT_SIGNED: saw_signed = true; return true;
            case OPT_UNSIGNED: saw_unsigned = true; return true;
            case OPT_FOLDER_PER_MODULE: o.folder_per_module = true; return true;
            case OPT_EXT: o.add_extension = true; return true;
            case OPT_NO_CLOBBER: o.no_clobber = true; return true;
            case OPT_WAV_LOOPS: o.wav_loops = true; return true;
            case OPT_DEDUPE: o.dedupe = true; return true;
            case OPT_LIST: return set_listing(RipAction::list);
            case OPT_JSON: return set_listing(RipAction::json);
            case OPT_JSON_LINES: return set_listing(RipAction::json_lines);
            default: return fail("unknown option");
        }
    }

    // What getopt_long could not take: `word` is the word it stood at.
    bool refuse(int code, int letter, const std::string& word) {
        const bool long_form = word.compare(0, 2, "--") == 0;
        const std::string name = long_form ? word.substr(0, word.find('=')) : std::string("-") + char(letter);
        if (code == ':') return fail("option " + name + " needs a value");
        if (long_form && letter != 0) return fail("option " + name + " takes no value");
        return fail("unknown option " + name);
    }

    bool finish() {
        RipOptions& o = result.options;
        if (saw_signed && saw_unsigned) return fail("--signed and --unsigned cannot be used together");
        if (saw_signed) o.signed_output = 1;
        if (o.unroll_seconds > 0 && o.format != SAVE_WAV && o.format != RIP_FLAC && o.format != RIP_AIFF) {
            return fail("--unroll needs the wav, flac or aiff format");
        }
        if (o.filters.looped && o.filters.unlooped) return fail("--looped and --unlooped cannot be used together");
        if (o.filters.min_frames > o.filters.max_frames) {
            return fail("--min-frames " + std::to_string(o.filters.min_frames) + " is above --max-frames " +
                        std::to_string(o.filters.max_frames));
        }
        if (saw_unsigned) o.signed_output = 0;
        if (o.action == RipAction::rip && o.wav_loops && o.format != SAVE_WAV && o.format != RIP_SFZ) {
            return fail("--wav-loops needs the wav format");
        }
        if (o.paths.empty()) return fail("no module or folder given");
        return true;
    }

    void run(const std::vector<std::string>& words) {
        // getopt_long wants a writable argv; it reorders the pointers only.
        std::vector<std::string> copies = words;
        std::vector<char*> argv;
        static char program[] = "wavepick-rip";
        argv.push_back(program);
        for (std::string& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int argc = int(argv.size() - 1);
        optind = 0;  // a fresh parse, also after an earlier one
        opterr = 0;
        while (true) {
            int at = optind == 0 ? 1 : optind;
            int option = getopt_long(argc, argv.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
            if (option == -1) break;
            if (option == 'h' || option == 'V') {
                result.options.action = option == 'h' ? RipAction::help : RipAction::version;
                result.ok = true;
                return;
            }
            if (option == 1) {
                result.options.paths.push_back(optarg);
                continue;
            }
            bool ok;
            if (option == '?' || option == ':') {
                // A bundle of letters is one word: the refused word is the
                // one getopt stood at, or the one it has just passed.
                int word = optind > at && argv[at] != nullptr && argv[at][0] == '-' ? at : optind - 1;
                if (word < 1 || word >= argc) word = at < argc ? at : argc - 1;
                ok = refuse(option, optopt, argv[size_t(word)]);
            } else {
                ok = apply(option, optarg);
            }
            if (!ok) return;
        }
        for (int i = optind; i < argc; ++i) result.options.paths.push_back(argv[size_t(i)]);
        result.ok = finish();
    }
};

}  // namespace

ParsedOptions parse_rip_options(const std::vector<std::string>& words) {
    Parser parser;
    parser.run(words);
    return parser.result;
}

// A folder takes one new name at a time: with every sample of a run going
// into the one output folder, workers beyond a few only spin on its lock,
// costing processor time and gaining nothing.
constexpr unsigned MOST_DEFAULT_JOBS_INTO_ONE_FOLDER = 4;

unsigned effective_jobs(const RipOptions& options) {
    if (options.jobs > 0) return options.jobs;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    unsigned jobs = processors < 1 ? 1 : processors > long(MOST_JOBS) ? MOST_JOBS : unsigned(processors);
    if (options.action == RipAction::rip && !options.folder_per_module && jobs > MOST_DEFAULT_JOBS_INTO_ONE_FOLDER)
        jobs = MOST_DEFAULT_JOBS_INTO_ONE_FOLDER;
    return jobs;
}

bool parse_index_list(const std::string& text, IndexSet& selected, std::string& error) {
    IndexSet chosen;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t dash = item.find('-');
        int first = 0;
        int last = 0;
        bool ok;
        if (dash == std::string::npos) {
            ok = parse_index(item, first);
            last = first;
        } else {
            ok = parse_index(item.substr(0, dash), first) && parse_index(item.substr(dash + 1), last);
        }
        if (!ok) {
            error = item.empty() ? "an empty item" : "'" + item + "' is not an index from 0 to 3999 or a range of them";
            return false;
        }
        if (last < first) {
            error = "the range '" + item + "' runs backwards";
            return false;
        }
        for (int i = first; i <= last; ++i) chosen.set(size_t(i));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    selected = chosen;
    return true;
}

std::string missing_samples_text(const IndexSet& chosen, int sample_count) {
    // The chosen indices past the last sample, as runs of neighbours.
    std::vector<std::string> runs;
    size_t missing = 0;
    for (size_t i = sample_count < 0 ? 0 : size_t(sample_count); i < chosen.size(); ++i) {
        if (!chosen.test(i)) continue;
        size_t last = i;
        while (last + 1 < chosen.size() && chosen.test(last + 1)) ++last;
        runs.push_back(last == i ? std::to_string(i) : std::to_string(i) + " to " + std::to_string(last));
        missing += last - i + 1;
        i = last;
    }
    if (runs.empty()) return "";
    std::string text = missing == 1 ? "no sample " : "no samples ";
    for (size_t r = 0; r < runs.size(); ++r) {
        if (r > 0) text += r + 1 == runs.size() ? " and " : ", ";
        text += runs[r];
    }
    if (sample_count <= 0) return text + "; it has none";
    text += "; it has " + std::to_string(sample_count) + ", numbered 0";
    return sample_count == 1 ? text : text + " to " + std::to_string(sample_count - 1);
}

std::string rip_usage() {
    return USAGE_LINE + wrapped(ABOUT_BEFORE_FORMATS + format_names() + ABOUT_AFTER_FORMATS, HELP_WIDTH) +
           USAGE_OPTIONS;
}

int save_format_from_word(const std::string& word) {
    std::string lower;
    for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < RIP_FORMAT_COUNT; ++i) {
        if (lower == FORMAT_WORDS[i]) return i;
    }
    return -1;
}

uint8_t effective_signed_output(const RipOptions& options) {
    if (options.signed_output >= 0) return uint8_t(options.signed_output);
    return format_default_signed[options.format < SAVE_FORMAT_COUNT ? options.format : uint8_t(SAVE_RAW)];
}
