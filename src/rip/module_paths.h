// The module files a command line names: files as they are, folders by
// their contents (with -r, their subfolders' too).
#pragma once
#include <string>
#include <vector>

struct ModulePath {
    std::string path;
    bool named = false;     // given on the command line, not found in a folder
    std::string subfolder;  // below the folder it was found in ("" at its top, or named)
};

struct PathProblem {
    std::string path;
    std::string reason;
};

// In command-line order; inside a folder, files first, then subfolders,
// each by name in byte order, so every run takes them in the same order.
// Only regular files are taken from folders (a pipe would never end);
// symbolic links to folders are not followed, so no walk runs in a circle.
void gather_modules(const std::vector<std::string>& paths, bool recursive, std::vector<ModulePath>& modules,
                    std::vector<PathProblem>& problems);
