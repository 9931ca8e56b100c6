// Ripping or listing one path of the run (a module, or an archive of
// modules) in the process that holds the machine: loads, asks the run for
// the names, saves, and reports everything as events.
#pragma once
#include <functional>
#include <string>

#include "rip/module_paths.h"
#include "rip/name_registry.h"
#include "rip/rip_options.h"
#include "rip/run_output.h"

// What the ripper needs of the run: the names of a module's samples, and
// a place for the report of each module once it is done. `last` says the
// path holds no other module.
struct RunLink {
    std::function<ModuleDecision(const ModulePlan&, bool last)> decide;
    std::function<void(UnitReport&&)> report;
};

// Needs a started machine with the tables allocated.
void rip_unit(const RipOptions& options, const ModulePath& unit, const RunLink& link);
