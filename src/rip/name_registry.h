// The names a run gives: which folder a module's samples go into and
// which file each sample becomes, decided module by module in the order
// of the run, so that names taken by earlier modules are never reused
// whichever process saves the files.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "modules/sample_table.h"
#include "rip/content_hash.h"
#include "rip/module_paths.h"
#include "rip/rip_options.h"

// A sample that a module would save, with the name it asks for.
struct PlannedSample {
    int32_t index = 0;
    char file_name[sizeof(SampleEntry::file_name)] = {};
    bool held = true;  // the module holds all of its bytes (saving refuses it otherwise)
    bool hashed = false;
    ContentHash hash;
};

// What a loaded module asks of the run.
struct ModulePlan {
    std::string module_path;  // as the messages name it
    std::string subfolder;    // below the output folder, for --folder-per-module
    std::string folder_name;  // the module's own folder's name there
    bool has_identity = false;  // the file it came from, which no sample may overwrite
    uint64_t device = 0;
    uint64_t inode = 0;
    std::vector<PlannedSample> samples;
};

enum class VerdictKind : uint8_t {
    save,            // save under file_name (renamed_from: the path its own name had)
    kept,            // --no-clobber: the name exists
    module_of_run,   // the name is a module of this run
    duplicate,       // --dedupe: the same bytes were saved before
};

struct SampleVerdict {
    VerdictKind kind = VerdictKind::save;
    char file_name[sizeof(SampleEntry::file_name)] = {};
    std::string path;          // where it goes (or would have gone)
    std::string renamed_from;  // its own name's path when that was taken
    // For a duplicate: the first sample with the same bytes.
    std::string first_module;
    int32_t first_index = 0;
    std::string first_path;
};

struct ModuleDecision {
    std::string folder;  // the folder of the module's samples
    std::vector<SampleVerdict> verdicts;  // one for each planned sample, in order
};

std::string encode_plan(const ModulePlan& plan);
// A file a module of the run was read from.
std::string encode_module_file(const FileIdentity& file);
bool decode_module_file(const std::string& bytes, FileIdentity& file);
bool decode_plan(const std::string& bytes, ModulePlan& plan);
std::string encode_decision(const ModuleDecision& decision);
bool decode_decision(const std::string& bytes, ModuleDecision& decision);

// The run's names. Needs the machine's tables (it forms paths as saving does).
class NameRegistry {
public:
    explicit NameRegistry(const RipOptions& options) : options_(options) {}

    // A file of the run that no sample may overwrite.
    void remember_module_file(const std::string& path);
    void note_module_file(const FileIdentity& file) { note_module_key(FileKey{file.device, file.inode}); }
    // The run made the output folder: no name in it was taken before, and
    // no module of the run lies in it.
    void note_new_output_folder() { output_folder_is_new_ = true; }
    ModuleDecision decide(const ModulePlan& plan);
    // Which units name their samples alike whoever decides the names and
    // in whatever order, as long as their folder holds no module of the run
    // (below): those whose samples go into a folder no other unit's samples
    // can go into, nor lie above or below. A registry of the unit's own then
    // gives its names, without waiting for the units before it.
    // (UnitFolders finds the same with the units taken one at a time.)
    std::vector<bool> units_with_names_of_their_own(const std::vector<ModulePath>& units) const;
    // Whether the folder of such a unit can hold no module file of the run,
    // whichever the run has read: the run made the output folder, or the
    // unit's folder is not there or holds no link nor any file with a
    // second name.
    bool folder_holds_no_module_of_the_run(const ModulePath& unit) const;
    // A registry for a unit with names of its own: this one's options and
    // output folder, none of the names it has given.
    NameRegistry for_a_unit_of_its_own() const;

private:
    using FileKey = std::pair<uint64_t, uint64_t>;  // a FileIdentity, in order

    // In an output folder the run made no module of the run can lie: a run
    // of many thousand modules there keeps no record of them.
    void note_module_key(const FileKey& file) {
        if (!output_folder_is_new_) module_files_.insert(file);
    }

    std::string module_folder(const ModulePlan& plan);
    bool is_module_of_the_run(const std::string& path) const;
    std::string take_distinct_name(char (&file_name)[sizeof(SampleEntry::file_name)]);

    struct FirstCopy {
        std::string module;
        int32_t index;
        std::string path;
    };

    const RipOptions& options_;
    bool output_folder_is_new_ = false;
    // Looked up for every module and sample of a run of many thousands.
    std::unordered_set<std::string> used_folders_;
    std::unordered_set<std::string> used_paths_;              // as path_key gives them
    std::unordered_map<std::string, unsigned> next_numbers_;  // the last number each taken name got
    std::set<FileKey> module_files_;
    std::map<ContentHash, FirstCopy> first_copies_;
};

// Which units of a run have names of their own
// (NameRegistry::units_with_names_of_their_own), found in two walks of the
// run: the first counts each unit's folder, the second asks of each unit.
// Folders are kept as 32-bit hashes, 4 bytes a unit: two folders of one
// hash count as one folder tried twice, which only makes a unit wait for
// the run's names.
class UnitFolders {
public:
    explicit UnitFolders(const RipOptions& options);
    void count(const ModulePath& unit);
    // Every unit counted: the questions may come.
    void close();
    bool names_of_its_own(const ModulePath& unit) const;

private:
    bool any_;  // a run whose names can be a unit's own at all
    std::vector<uint32_t> tried_;  // each unit's first folder; sorted once closed
    std::unordered_set<uint32_t> above_others_;  // folders that another unit's folder lies below
};

// Paths as a DOS file system compares them, which a host's may well do too.
std::string path_key(const std::string& path);

// The host path saving gives a file name in `folder`; false when the folder
// is too long for output_dir. Sets output_dir to the folder.
bool set_output_folder(const std::string& folder);
std::string sample_path_in_output_dir(const char (&file_name)[sizeof(SampleEntry::file_name)]);
