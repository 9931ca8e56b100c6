// The hint for a folder named without -r whose modules all lie in its
// subfolders, where a run without -r never looks.
#pragma once
#include <string>

// "no modules here; 12 files in its subfolders look like modules: add -r to
// rip them", or "" when no file below the folder looks like a module. The
// look stays cheap: a file's first bytes only, and the count stops at
// SUBFOLDER_HINT_COUNT_LIMIT modules or after SUBFOLDER_HINT_FILE_LIMIT files.
std::string subfolder_hint(const std::string& folder);

constexpr unsigned SUBFOLDER_HINT_COUNT_LIMIT = 100;
constexpr unsigned SUBFOLDER_HINT_FILE_LIMIT = 10000;
