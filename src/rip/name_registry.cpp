#include "rip/name_registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "export/save_sample.h"
#include "export/save_settings.h"
#include "rip/output_names.h"
#include "rip/worker_messages.h"

namespace fs = std::filesystem;

std::string encode_plan(const ModulePlan& plan) {
    std::string out;
    put_text(out, plan.module_path);
    put_text(out, plan.subfolder);
    put_text(out, plan.folder_name);
    put_number(out, plan.has_identity);
    put_number(out, plan.device);
    put_number(out, plan.inode);
    put_number(out, plan.samples.size());
    for (const PlannedSample& s : plan.samples) {
        put_number(out, uint64_t(uint32_t(s.index)));
        put_bytes(out, s.file_name, sizeof s.file_name);
        put_number(out, s.held);
        put_number(out, s.hashed);
        put_bytes(out, s.hash.bytes.data(), s.hash.bytes.size());
    }
    return out;
}

bool decode_plan(const std::string& bytes, ModulePlan& plan) {
    ByteReader in{bytes};
    plan = ModulePlan{};
    uint64_t count = 0;
    if (!in.text(plan.module_path) || !in.text(plan.subfolder) || !in.text(plan.folder_name) ||
        !in.small(plan.has_identity) || !in.number(plan.device) || !in.number(plan.inode) || !in.number(count))
        return false;
    // Every sample of the largest table, and a bank's file.
    for (uint64_t i = 0; i < count && i < uint64_t(LARGEST_SAMPLE_TABLE) + 1; ++i) {
        PlannedSample s;
        if (!in.small(s.index) || !in.raw(s.file_name, sizeof s.file_name) || !in.small(s.held) ||
            !in.small(s.hashed) || !in.raw(s.hash.bytes.data(), s.hash.bytes.size()))
            return false;
        plan.samples.push_back(s);
    }
    return in.at == bytes.size();
}

std::string encode_module_file(const FileIdentity& file) {
    std::string out;
    put_number(out, file.device);
    put_number(out, file.inode);
    return out;
}

bool decode_module_file(const std::string& bytes, FileIdentity& file) {
    ByteReader in{bytes};
    return in.number(file.device) && in.number(file.inode) && in.at == bytes.size();
}

std::string encode_decision(const ModuleDecision& decision) {
    std::string out;
    put_text(out, decision.folder);
    put_number(out, decision.verdicts.size());
    for (const SampleVerdict& v : decision.verdicts) {
        put_number(out, uint8_t(v.kind));
        put_bytes(out, v.file_name, sizeof v.file_name);
        put_text(out, v.path);
        put_text(out, v.renamed_from);
        put_text(out, v.first_module);
        put_number(out, uint64_t(uint32_t(v.first_index)));
        put_text(out, v.first_path);
    }
    return out;
}

bool decode_decision(const std::string& bytes, ModuleDecision& decision) {
    ByteReader in{bytes};
    decision = ModuleDecision{};
    uint64_t count = 0;
    if (!in.text(decision.folder) || !in.number(count)) return false;
    // Every sample of the largest table, and a bank's file.
    for (uint64_t i = 0; i < count && i < uint64_t(LARGEST_SAMPLE_TABLE) + 1; ++i) {
        SampleVerdict v;
        if (!in.small(v.kind) || !in.raw(v.file_name, sizeof v.file_name) || !in.text(v.path) ||
            !in.text(v.renamed_from) || !in.text(v.first_module) || !in.small(v.first_index) ||
            !in.text(v.first_path))
            return false;
        decision.verdicts.push_back(std::move(v));
    }
    return in.at == bytes.size();
}

std::string path_key(const std::string& path) {
    // ASCII letters only, as the C locale has it: a call a character would
    // cost more than the rest of a module's names.
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

bool set_output_folder(const std::string& folder) {
    std::string dir = folder_with_separator(folder);
    if (dir.size() >= sizeof output_dir) return false;
    std::memset(output_dir, 0, sizeof output_dir);
    std::memcpy(output_dir, dir.data(), dir.size());
    return true;
}

std::string sample_path_in_output_dir(const char (&file_name)[sizeof(SampleEntry::file_name)]) {
    SampleEntry entry{};
    std::memcpy(entry.file_name, file_name, sizeof entry.file_name);
    char path[SAMPLE_PATH_SIZE];
    sample_file_path(entry, path);
    return path;
}

void NameRegistry::remember_module_file(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0) note_module_key(FileKey{uint64_t(info.st_dev), uint64_t(info.st_ino)});
}

bool NameRegistry::is_module_of_the_run(const std::string& path) const {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 &&
           module_files_.count({uint64_t(info.st_dev), uint64_t(info.st_ino)}) != 0;
}

namespace {

// The folder below the output folder that module_folder tries first for a
// module. Which units have names of their own rests on its being the same
// formula in both.
std::string first_folder(const std::string& subfolder, const std::string& folder_name) {
    return (fs::path(subfolder) / folder_name).string();
}

// For a unit: its module's, or for an archive the folder its modules go below.
std::string first_folder_of(const ModulePath& unit) { return first_folder(unit.subfolder, module_folder_name(unit.path)); }

}  // namespace

// The folder this module's samples go into: the output folder, or a folder
// of the module's own below it, never one an earlier module of this run had.
std::string NameRegistry::module_folder(const ModulePlan& plan) {
    if (!options_.folder_per_module) return options_.output_folder;
    const std::string first = first_folder(plan.subfolder, plan.folder_name);
    std::string candidate = first;
    for (int n = 2; used_folders_.count(candidate) != 0; ++n) candidate = first + "-" + std::to_string(n);
    used_folders_.insert(candidate);
    return (fs::path(options_.output_folder) / candidate).string();
}

namespace {

// A folder that module_folder could give a later module in place of a
// taken one ("name-2").
bool looks_numbered(const std::string& folder) {
    size_t dash = folder.find_last_of('-');
    if (dash == std::string::npos || dash + 1 == folder.size()) return false;
    return folder.find_first_not_of("0123456789", dash + 1) == std::string::npos;
}

// Whether a module's folder in an output folder that was there can hold no
// module file of the run: it is not there, or holds only folders and files
// of one name each. A run that may write among its own inputs goes one
// module after the other, so in one with workers every module file has a
// name outside the output folder: only a link, or a second name of a file,
// could lead a sample's name to one, and whether it does would depend on
// which modules the run had read by then.
bool holds_no_module_of_a_run(const fs::path& folder) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return false;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (::lstat(entry->path().c_str(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && info.st_nlink != 1)) return false;
    }
    return !error;
}

}  // namespace

std::vector<bool> NameRegistry::units_with_names_of_their_own(const std::vector<ModulePath>& units) const {
    UnitFolders folders(options_);
    for (const ModulePath& unit : units) folders.count(unit);
    folders.close();
    std::vector<bool> own;
    own.reserve(units.size());
    for (const ModulePath& unit : units) own.push_back(folders.names_of_its_own(unit));
    return own;
}

namespace {

uint32_t folder_hash(std::string_view folder) { return uint32_t(std::hash<std::string_view>{}(folder)); }

}  // namespace

// Duplicates decide the first copy in the order of the run.
UnitFolders::UnitFolders(const RipOptions& options) : any_(options.folder_per_module && !options.dedupe) {}

void UnitFolders::count(const ModulePath& unit) {
    if (!any_) return;
    const std::string folder = first_folder_of(unit);
    tried_.push_back(folder_hash(folder));
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
        above_others_.insert(folder_hash(std::string_view(folder).substr(0, slash)));
}

void UnitFolders::close() {
    // Not shrunk to fit: the copy would hold both for a moment.
    std::sort(tried_.begin(), tried_.end());
}

bool UnitFolders::names_of_its_own(const ModulePath& unit) const {
    if (!any_) return false;
    const std::string folder = first_folder_of(unit);
    auto times_tried = [&](std::string_view tried) {
        auto range = std::equal_range(tried_.begin(), tried_.end(), folder_hash(tried));
        return size_t(range.second - range.first);
    };
    if (times_tried(folder) != 1 || looks_numbered(folder) || above_others_.count(folder_hash(folder)) != 0)
        return false;
    for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        if (times_tried(std::string_view(folder).substr(0, slash)) != 0) return false;
    }
    return true;
}

bool NameRegistry::folder_holds_no_module_of_the_run(const ModulePath& unit) const {
    return output_folder_is_new_ || holds_no_module_of_a_run(fs::path(options_.output_folder) / first_folder_of(unit));
}

NameRegistry NameRegistry::for_a_unit_of_its_own() const {
    // No module of the run lies in the unit's folder (see
    // folder_holds_no_module_of_the_run): the run's module files are not
    // needed (nor copied, a unit at a time).
    NameRegistry fresh(options_);
    fresh.output_folder_is_new_ = output_folder_is_new_;
    return fresh;
}

// Gives the name the first numbered form that no sample of this run has;
// returns its path.
std::string NameRegistry::take_distinct_name(char (&file_name)[sizeof(SampleEntry::file_name)]) {
    char own[sizeof file_name];
    std::memcpy(own, file_name, sizeof own);
    unsigned& number = next_numbers_[path_key(sample_path_in_output_dir(own))];
    while (true) {
        std::memcpy(file_name, own, sizeof own);
        numbered_file_name(file_name, ++number);
        std::string path = sample_path_in_output_dir(file_name);
        if (used_paths_.count(path_key(path)) == 0) return path;
    }
}

ModuleDecision NameRegistry::decide(const ModulePlan& plan) {
    if (plan.has_identity) note_module_key(FileKey{plan.device, plan.inode});
    ModuleDecision decision;
    decision.folder = module_folder(plan);
    if (!set_output_folder(decision.folder)) return decision;  // the module reports it
    // A folder of the module's own that is not there yet holds no file,
    // and no module of the run: its names need no look. Nor does any
    // folder in an output folder the run made.
    struct stat folder_info{};
    const bool fresh_folder =
        output_folder_is_new_ ||
        (options_.folder_per_module && ::lstat(decision.folder.c_str(), &folder_info) != 0 && errno == ENOENT);
    for (const PlannedSample& sample : plan.samples) {
        SampleVerdict verdict;
        std::memcpy(verdict.file_name, sample.file_name, sizeof verdict.file_name);
        if (options_.dedupe && sample.hashed) {
            auto first = first_copies_.find(sample.hash);
            if (first != first_copies_.end()) {
                verdict.kind = VerdictKind::duplicate;
                verdict.first_module = first->second.module;
                verdict.first_index = first->second.index;
                verdict.first_path = first->second.path;
                decision.verdicts.push_back(std::move(verdict));
                continue;
            }
        }
        verdict.path = sample_path_in_output_dir(verdict.file_name);
        std::string key = path_key(verdict.path);
        if (used_paths_.count(key) != 0) {
            verdict.renamed_from = verdict.path;
            verdict.path = take_distinct_name(verdict.file_name);
            key = path_key(verdict.path);
        }
        struct stat info{};
        if (fresh_folder) {
            // nothing to look at
        } else if (options_.no_clobber && ::lstat(verdict.path.c_str(), &info) == 0) {
            verdict.kind = VerdictKind::kept;
            decision.verdicts.push_back(std::move(verdict));
            continue;
        } else if (!options_.no_clobber && is_module_of_the_run(verdict.path)) {
            verdict.kind = VerdictKind::module_of_run;
            decision.verdicts.push_back(std::move(verdict));
            continue;
        }
        if (sample.held) {
            // Taken from here on, so that the modules after this one name
            // their samples alike however the saving goes.
            used_paths_.insert(std::move(key));
            if (sample.hashed) first_copies_[sample.hash] = FirstCopy{plan.module_path, sample.index, verdict.path};
        }
        decision.verdicts.push_back(std::move(verdict));
    }
    return decision;
}
