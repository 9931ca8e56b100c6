// Ripping the paths of a run in worker processes, several at once. Each
// worker is a fork of this process (the machine and its tables are one a
// process), takes one path at a time and asks this process for the names
// of every module's samples; the names are decided, and the reports taken
// into effect, in the order of the paths, so the run is the run of one
// process, only sooner.
#pragma once
#include <functional>
#include <vector>

#include "rip/module_paths.h"
#include "rip/name_registry.h"
#include "rip/rip_options.h"
#include "rip/run_output.h"

// The units of a run, one at a time and in order; false at the end.
using NextUnit = std::function<bool(ModulePath&)>;

// Runs every unit `next_unit` gives, holding only those under way;
// `own_names` tells of a unit whether its names are its own
// (UnitFolders::names_of_its_own; true for every unit of a run that gives
// no names). `progress` is told before each unit's report takes
// effect. False when no worker could be started (nothing was run then).
using OwnNames = std::function<bool(const ModulePath&)>;
bool run_in_workers(const RipOptions& options, unsigned workers, const NextUnit& next_unit, const OwnNames& own_names, NameRegistry& registry, RunOutput& output,
                    const std::function<void(size_t, const ModulePath&)>& progress);
