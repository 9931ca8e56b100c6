// wavepick-rip: the program's readers and saving, run over whole
// collections from the command line, on a headless machine of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/program_title.h"
#include "modules/sample_table.h"
#include "modules/user_reports.h"
#include "platform/platform.h"
#include "rip/batch.h"
#include "rip/reporter.h"
#include "rip/rip_options.h"

namespace {

constexpr int EXIT_USAGE = 2;

void print_summary(const RipOptions& options, const BatchTotals& totals, Reporter& reporter) {
    std::string text = "wavepick-rip: " + std::to_string(totals.modules) +
                       (totals.modules == 1 ? " module, " : " modules, ") + std::to_string(totals.samples) +
                       (totals.samples == 1 ? " sample, " : " samples, ") + std::to_string(totals.bytes) +
                       (totals.bytes == 1 ? " byte, " : " bytes, ") + std::to_string(totals.failures) +
                       (totals.failures == 1 ? " failure" : " failures");
    if (totals.renamed > 0) text += ", " + std::to_string(totals.renamed) + " saved under other names";
    if (totals.not_modules > 0) text += ", " + std::to_string(totals.not_modules) + " other files skipped";
    if (totals.kept > 0) text += ", " + std::to_string(totals.kept) + " existing files kept";
    if (totals.duplicates > 0) {
        text += ", " + std::to_string(totals.duplicates) + (totals.duplicates == 1 ? " duplicate" : " duplicates") +
                " not saved again";
    }
    if (totals.filtered > 0) text += ", " + std::to_string(totals.filtered) + " left out by filters";
    reporter.line(options.action == RipAction::rip ? text : text + " (listed)");
}

// The help and version texts, like the listing, must really reach
// standard output for the run to count as a success.
int finish_text_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "wavepick-rip: standard output: cannot write: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // No screen and no real machine under the emulated one: a reader's
    // notice goes nowhere, and what reading and saving did comes back to
    // the ripper as values, which it reports itself.
    set_report_screen(&NO_SCREEN_REPORTS);
    install_machine_without_host();
    ParsedOptions parsed = parse_rip_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) {
        std::fprintf(stderr, "wavepick-rip: %s\nTry 'wavepick-rip --help' for more information.\n",
                     parsed.error.c_str());
        return EXIT_USAGE;
    }
    const RipOptions& options = parsed.options;
    if (options.action == RipAction::help) {
        std::fputs(rip_usage().c_str(), stdout);
        return finish_text_output();
    }
    if (options.action == RipAction::version) {
        std::printf("wavepick-rip (%s)\n", program_title);
        return finish_text_output();
    }

    MachineOptions machine;
    machine.front_end = FrontEnd::headless;
    machine.audio = false;
    machine.gus = false;
    machine.sb = false;
    machine_start(machine);
    if (!allocate_tables(LARGEST_SAMPLE_TABLE)) {
        std::fputs("wavepick-rip: not enough memory for the sample table\n", stderr);
        program_exit(1);
    }
    Reporter reporter(stderr, options.quiet);
    BatchTotals totals;
    int status = run_batch(options, reporter, stdout, totals);
    print_summary(options, totals, reporter);
    program_exit(status);
}
