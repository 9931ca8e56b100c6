// What a run tells its user, as events: the messages of the reporter and
// the listing's pieces. A module's events are made where the module is
// ripped (in this process or in a worker) and take effect here, in the
// order of the modules, so a run of several workers prints what a run of
// one does.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rip/reporter.h"
#include "rip/rip_options.h"

struct BatchTotals {
    uint64_t modules = 0;      // loaded
    uint64_t samples = 0;      // saved under their own names, or listed
    uint64_t bytes = 0;        // written to files, or the listed samples' data the modules hold
    uint64_t renamed = 0;      // saved under another name, their own being taken in the run
    uint64_t failures = 0;     // modules and samples that failed
    uint64_t not_modules = 0;  // files in folders without a known signature
    uint64_t kept = 0;         // files --no-clobber left alone
    uint64_t duplicates = 0;   // samples --dedupe did not save again
    uint64_t filtered = 0;     // samples the filters left out

    void add(const BatchTotals& other);
};

enum class EventKind : uint8_t { error, warning, note, listing };

struct RunEvent {
    EventKind kind = EventKind::error;
    std::string path;  // the file the message is about
    std::string text;  // the message, or the listing's text of one module
};

// The events and counts of one module (or of one archive's modules).
struct UnitReport {
    std::vector<RunEvent> events;
    BatchTotals totals;
};

// A report as bytes for a pipe, and back. decode_unit_report is false
// when the bytes are not a whole report.
std::string encode_unit_report(const UnitReport& report);
bool decode_unit_report(const std::string& bytes, UnitReport& report);

// Where the events take effect: the reporter, and the listing on its
// stream with what stands between modules (a blank line, a comma).
class RunOutput {
public:
    RunOutput(const RipOptions& options, Reporter& reporter, std::FILE* listing, BatchTotals& totals);

    void begin_listing();
    void apply(const RunEvent& event);
    void apply(const UnitReport& report);
    // Closes the listing; false when it could not be written.
    bool end_listing();

private:
    const RipOptions& options_;
    Reporter& reporter_;
    std::FILE* listing_;
    BatchTotals& totals_;
    uint64_t listed_ = 0;
};
