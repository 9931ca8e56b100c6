#include "rip/batch.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "export/save_settings.h"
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
// after the other, as the order of reading and writing then matters.
bool outputs_may_meet_inputs(const RipOptions& options, const std::vector<ModulePath>& units) {
    std::error_code error;
    const std::string output = fs::weakly_canonical(options.output_folder, error).string();
    if (error) return true;
    std::map<std::string, bool> folders;  // a walked folder's files share it
    for (const ModulePath& unit : units) {
        std::string parent = fs::path(unit.path).parent_path().string();
        auto known = folders.find(parent);
        if (known == folders.end()) {
            std::string canonical = fs::weakly_canonical(parent.empty() ? "." : parent, error).string();
            bool below = error || canonical == output ||
                         (canonical.size() > output.size() && canonical.compare(0, output.size(), output) == 0 &&
                          (output.back() == '/' || canonical[output.size()] == '/'));
            known = folders.emplace(parent, below).first;
        }
        if (known->second) return true;
    }
    return false;
}

// A folder named without -r that gave the run no module, while modules lie
// in its subfolders, gets a hint: the run would otherwise end with
// "0 modules" and nothing to go on. A folder gave none when none of the
// run's files came from it, or when the whole run loaded none.
void hint_at_subfolders(const RipOptions& options, const std::vector<ModulePath>& units, const BatchTotals& totals,
                        Reporter& reporter) {
    if (options.recursive) return;
    for (const std::string& path : options.paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) continue;
        const std::string top = path.back() == '/' ? path : path + "/";
        bool gave_files = false;
        for (const ModulePath& unit : units) {
            if (!unit.named && unit.path.compare(0, top.size(), top) == 0) gave_files = true;
        }
        if (gave_files && totals.modules > 0) continue;
        std::string hint = subfolder_hint(path);
        if (!hint.empty()) reporter.warning(path, hint);
    }
}

}  // namespace

int run_batch(const RipOptions& options, Reporter& reporter, std::FILE* listing, BatchTotals& totals) {
    std::vector<ModulePath> units;
    std::vector<PathProblem> problems;
    gather_modules(options.paths, options.recursive, units, problems);
    for (const PathProblem& problem : problems) {
        reporter.error(problem.path, problem.reason);
        ++totals.failures;
    }
    const bool ripping = options.action == RipAction::rip;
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
    if (ripping) {
        for (const ModulePath& unit : units) {
            if (unit.named) registry.remember_module_file(unit.path);
        }
    }

    // The ripper's own formats are written by their own writers.
    save_format = options.format < SAVE_FORMAT_COUNT ? options.format : uint8_t(SAVE_WAV);
    signed_output = effective_signed_output(options);
    begin_ripping_status();
    RunOutput output(options, reporter, listing, totals);
    output.begin_listing();
    reporter.show_progress_for(units.size());
    auto progress = [&](size_t unit) { reporter.progress(unit + 1, units[unit].path, totals.bytes); };

    unsigned jobs = effective_jobs(options);
    if (jobs > units.size()) jobs = unsigned(units.size());
    bool parallel = jobs > 1 && !(ripping && outputs_may_meet_inputs(options, units));
    if (!parallel || !run_in_workers(options, jobs, units, registry, output, progress)) {
        RunLink link;
        link.decide = [&](const ModulePlan& plan, bool) { return registry.decide(plan); };
        link.report = [&](UnitReport&& report) { output.apply(report); };
        for (size_t i = 0; i < units.size(); ++i) {
            progress(i);
            rip_unit(options, units[i], link);
        }
    }
    reporter.end_progress();
    end_ripping_status();
    hint_at_subfolders(options, units, totals, reporter);
    if (!output.end_listing()) {
        reporter.error("standard output", std::string("cannot write the listing: ") + std::strerror(errno));
        ++totals.failures;
    }
    return totals.failures == 0 ? 0 : 1;
}
