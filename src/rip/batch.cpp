#include "rip/batch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "rip/module_paths.h"
#include "rip/name_registry.h"
#include "rip/subfolder_hint.h"
#include "rip/unit_ripper.h"
#include "rip/worker_pool.h"

namespace fs = std::filesystem;

namespace {

// Makes the output folder; `made` tells whether this run made it.
bool prepare_output(const RipOptions& options, Reporter& reporter, BatchTotals& totals, bool& made) {
    std::error_code error;
    made = fs::create_directories(options.output_folder, error);
    if (error || !fs::is_directory(options.output_folder, error)) {
        reporter.error(options.output_folder,
                       "cannot make the output folder: " + (error ? error.message() : std::string("it is a file")));
        ++totals.failures;
        return false;
    }
    return true;
}

// Whether a sample of the run could land on a file the run has still to
// read: a path at or below the output folder. Such a run goes one module
// after the other, as the order of reading and writing then matters. Told
// unit by unit; a walked folder's files, which come one after the other,
// share their folder's answer.
class InputsBelowOutput {
public:
    explicit InputsBelowOutput(const RipOptions& options) {
        std::error_code error;
        output_ = fs::weakly_canonical(options.output_folder, error).string();
        met_ = bool(error);
    }
    void note(const ModulePath& unit) {
        if (met_) return;
        std::string parent = fs::path(unit.path).parent_path().string();
        if (looked_at_one_ && parent == last_parent_) return;
        std::error_code error;
        std::string canonical = fs::weakly_canonical(parent.empty() ? "." : parent, error).string();
        met_ = error || canonical == output_ ||
               (canonical.size() > output_.size() && canonical.compare(0, output_.size(), output_) == 0 &&
                (output_.back() == '/' || canonical[output_.size()] == '/'));
        last_parent_ = std::move(parent);
        looked_at_one_ = true;
    }
    bool met() const { return met_; }
    // Whether a walk of the run could reach the output folder: it is, or
    // with -r lies below, a folder of the command line.
    static bool walk_may_reach_output(const RipOptions& options) {
        std::error_code error;
        const std::string output = fs::weakly_canonical(options.output_folder, error).string();
        if (error) return true;
        for (const std::string& path : options.paths) {
            if (!fs::is_directory(path, error)) continue;
            std::string folder = fs::weakly_canonical(path, error).string();
            if (error) return true;
            if (!folder.empty() && folder.back() != '/') folder += '/';
            if (output + "/" == folder || (options.recursive && output.compare(0, folder.size(), folder) == 0))
                return true;
        }
        return false;
    }

private:
    std::string output_;
    bool met_ = false;
    bool looked_at_one_ = false;
    std::string last_parent_;
};

// What the run's units are, told before the run: how many, and which
// folders of the command line gave files.
struct RunUnits {
    size_t count = 0;
    std::vector<bool> gave_files;  // for each path of the command line
};

void note_unit(const RipOptions& options, const ModulePath& unit, RunUnits& seen) {
    ++seen.count;
    if (unit.named || options.recursive) return;
    seen.gave_files.resize(options.paths.size());
    for (size_t i = 0; i < options.paths.size(); ++i) {
        const std::string& path = options.paths[i];
        const std::string top = path.back() == '/' ? path : path + "/";
        if (unit.path.compare(0, top.size(), top) == 0) seen.gave_files[i] = true;
    }
}

// A folder named without -r that gave the run no module, while modules lie
// in its subfolders, gets a hint: the run would otherwise end with
// "0 modules" and nothing to go on. A folder gave none when none of the
// run's files came from it, or when the whole run loaded none.
void hint_at_subfolders(const RipOptions& options, const RunUnits& seen, const BatchTotals& totals,
                        Reporter& reporter) {
    if (options.recursive) return;
    for (size_t i = 0; i < options.paths.size(); ++i) {
        const std::string& path = options.paths[i];
        std::error_code error;
        if (!fs::is_directory(path, error)) continue;
        const bool gave_files = i < seen.gave_files.size() && seen.gave_files[i];
        if (gave_files && totals.modules > 0) continue;
        std::string hint = subfolder_hint(path);
        if (!hint.empty()) reporter.warning(path, hint);
    }
}

}  // namespace

int run_batch(const RipOptions& options, Reporter& reporter, std::FILE* listing, BatchTotals& totals) {
    const bool ripping = options.action == RipAction::rip;
    // The units are taken as the run goes, after a walk that counts them,
    // finds the problems (told first) and what the names need to know of
    // them: which folders are whose, where they lie, which are named.
    std::vector<PathProblem> problems;
    RunUnits seen;
    UnitFolders unit_folders(options);
    InputsBelowOutput inputs_below_output(options);
    std::vector<std::string> named_modules;
    {
        ModuleWalk walk(options.paths, options.recursive);
        ModulePath unit;
        while (walk.next(unit, problems)) {
            note_unit(options, unit, seen);
            if (!ripping) continue;
            unit_folders.count(unit);
            inputs_below_output.note(unit);
            if (unit.named) named_modules.push_back(unit.path);
        }
        unit_folders.close();
    }
    // A rip whose samples may land among its inputs, or in a folder it
    // walks, takes them all before it writes anything: a walk during the
    // run would find its own files.
    const bool take_units_first =
        ripping && (inputs_below_output.met() || InputsBelowOutput::walk_may_reach_output(options));
    std::vector<ModulePath> units_before_writing;
    if (take_units_first) {
        std::vector<PathProblem> told_already;
        gather_modules(options.paths, options.recursive, units_before_writing, told_already);
    }
    for (const PathProblem& problem : problems) {
        reporter.error(problem.path, problem.reason);
        ++totals.failures;
    }
    bool output_made = false;
    if (ripping && !prepare_output(options, reporter, totals, output_made)) return 1;

    NameRegistry registry(options);
    if (output_made) {
        // Nothing is in it that the run did not put there.
        registry.note_new_output_folder();
        dos_note_new_folder(options.output_folder.c_str());
    }
    // A sample may be named like a module of the run (or reach one through
    // a link); overwriting it would lose the module, or cut short the one
    // being read. Named modules count from the start, the files of a folder
    // once they have read as modules: the others may well be the samples
    // of an earlier run, which are overwritten as usual.
    for (const std::string& path : named_modules) registry.remember_module_file(path);

    RunOutput output(options, reporter, listing, totals);
    output.begin_listing();
    reporter.show_progress_for(seen.count);
    auto progress = [&](size_t index, const ModulePath& unit) {
        reporter.progress(index + 1, unit.path, totals.bytes);
    };
    // The units again, one at a time.
    ModuleWalk walk(options.paths, options.recursive);
    std::vector<PathProblem> told_already;
    size_t given = 0;
    NextUnit next_unit = [&](ModulePath& unit) {
        if (!take_units_first) return walk.next(unit, told_already);
        if (given == units_before_writing.size()) return false;
        unit = units_before_writing[given++];
        return true;
    };

    unsigned jobs = effective_jobs(options);
    if (jobs > seen.count) jobs = unsigned(seen.count);
    bool parallel = jobs > 1 && !(ripping && inputs_below_output.met());
    // A listing gives no names: each unit's are its own.
    OwnNames own_names = [&](const ModulePath& unit) { return !ripping || unit_folders.names_of_its_own(unit); };
    if (!parallel || !run_in_workers(options, jobs, next_unit, own_names, registry, output, progress)) {
        // A unit whose names are its own is decided as a worker decides it,
        // by a registry of its own: the run's keeps no record of it.
        bool own = false;
        std::optional<NameRegistry> own_registry;
        RunLink link;
        link.decide = [&](const ModulePlan& plan, bool) {
            if (!own) return registry.decide(plan);
            if (plan.has_identity) registry.note_module_file(FileIdentity{plan.device, plan.inode});
            return own_registry->decide(plan);
        };
        link.report = [&](UnitReport&& report) { output.apply(report); };
        ModulePath unit;
        for (size_t i = 0; next_unit(unit); ++i) {
            progress(i, unit);
            own = ripping && !take_units_first && unit_folders.names_of_its_own(unit) &&
                  registry.folder_holds_no_module_of_the_run(unit);
            if (own) own_registry.emplace(registry.for_a_unit_of_its_own());
            rip_unit(options, unit, link);
        }
    }
    reporter.end_progress();
    hint_at_subfolders(options, seen, totals, reporter);
    if (!output.end_listing()) {
        reporter.error("standard output", std::string("cannot write the listing: ") + std::strerror(errno));
        ++totals.failures;
    }
    return totals.failures == 0 ? 0 : 1;
}
