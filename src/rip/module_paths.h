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

// The same paths one at a time, in the same order, holding only the
// listings of the folders it is in: a run of a million files need not
// hold their names.
class ModuleWalk {
public:
    ModuleWalk(const std::vector<std::string>& paths, bool recursive) : paths_(paths), recursive_(recursive) {}
    // The next module path; false at the end. Problems met on the way are
    // added to `problems`.
    bool next(ModulePath& module, std::vector<PathProblem>& problems);

private:
    struct Level {
        std::string folder;
        std::string subfolder;
        std::vector<std::string> files;    // in order, the next at file_at
        std::vector<std::string> folders;  // the same for its subfolders
        size_t file_at = 0;
        size_t folder_at = 0;
    };
    void enter(const std::string& folder, const std::string& subfolder, std::vector<PathProblem>& problems);

    const std::vector<std::string>& paths_;
    bool recursive_;
    size_t path_at_ = 0;
    std::vector<Level> levels_;  // the folders it is in, the innermost last
};
