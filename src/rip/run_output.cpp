#include "rip/run_output.h"

#include <cstring>

#include "rip/worker_messages.h"

void BatchTotals::add(const BatchTotals& other) {
    modules += other.modules;
    samples += other.samples;
    bytes += other.bytes;
    renamed += other.renamed;
    failures += other.failures;
    not_modules += other.not_modules;
    kept += other.kept;
    duplicates += other.duplicates;
    filtered += other.filtered;
}

namespace {

constexpr uint64_t BatchTotals::*TOTALS_FIELDS[] = {
    &BatchTotals::modules,  &BatchTotals::samples,     &BatchTotals::bytes, &BatchTotals::renamed,
    &BatchTotals::failures, &BatchTotals::not_modules, &BatchTotals::kept,  &BatchTotals::duplicates,
    &BatchTotals::filtered,
};
static_assert(sizeof(BatchTotals) == sizeof TOTALS_FIELDS / sizeof TOTALS_FIELDS[0] * sizeof(uint64_t),
              "every count travels");

}  // namespace

std::string encode_unit_report(const UnitReport& report) {
    std::string out;
    for (auto field : TOTALS_FIELDS) put_number(out, report.totals.*field);
    put_number(out, report.events.size());
    for (const RunEvent& event : report.events) {
        out += char(event.kind);
        put_text(out, event.path);
        put_text(out, event.text);
    }
    return out;
}

bool decode_unit_report(const std::string& bytes, UnitReport& report) {
    ByteReader in{bytes};
    report = UnitReport{};
    for (auto field : TOTALS_FIELDS) {
        if (!in.number(report.totals.*field)) return false;
    }
    uint64_t events = 0;
    if (!in.number(events)) return false;
    for (uint64_t i = 0; i < events; ++i) {
        if (in.at >= bytes.size()) return false;
        RunEvent event;
        event.kind = EventKind(uint8_t(bytes[in.at++]));
        if (!in.text(event.path) || !in.text(event.text)) return false;
        report.events.push_back(std::move(event));
    }
    return in.at == bytes.size();
}

RunOutput::RunOutput(const RipOptions& options, Reporter& reporter, std::FILE* listing, BatchTotals& totals)
    : options_(options), reporter_(reporter), listing_(listing), totals_(totals) {}

void RunOutput::begin_listing() {
    if (options_.action == RipAction::json) std::fputs("[", listing_);
}

void RunOutput::apply(const RunEvent& event) {
    switch (event.kind) {
        case EventKind::error: reporter_.error(event.path, event.text); break;
        case EventKind::warning: reporter_.warning(event.path, event.text); break;
        case EventKind::note: reporter_.note(event.path, event.text); break;
        case EventKind::listing:
            if (options_.action == RipAction::json) {
                std::fputs(listed_ == 0 ? "\n" : ",\n", listing_);
                std::fputs(event.text.c_str(), listing_);
            } else if (options_.action == RipAction::json_lines) {
                std::fputs(event.text.c_str(), listing_);
                std::fputs("\n", listing_);
                // Each module as soon as it is read, for a reader at a pipe.
                std::fflush(listing_);
            } else {
                if (listed_ > 0) std::fputs("\n", listing_);
                std::fputs(event.text.c_str(), listing_);
            }
            ++listed_;
            break;
    }
}

void RunOutput::apply(const UnitReport& report) {
    for (const RunEvent& event : report.events) apply(event);
    totals_.add(report.totals);
}

bool RunOutput::end_listing() {
    if (options_.action == RipAction::json) std::fputs(listed_ == 0 ? "]\n" : "\n]\n", listing_);
    return listing_ == nullptr || (std::fflush(listing_) == 0 && !std::ferror(listing_));
}
