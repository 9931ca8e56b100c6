#include "rip/module_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "rip/output_names.h"

namespace fs = std::filesystem;

namespace {

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

void ModuleWalk::enter(const std::string& folder, const std::string& subfolder, std::vector<PathProblem>& problems) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        problems.push_back({folder, "cannot read the folder: " + error.message()});
        return;
    }
    Level level;
    level.folder = folder;
    level.subfolder = subfolder;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code kind_error;
        if (entry.is_symlink(kind_error) && entry.is_directory(kind_error)) continue;
        if (entry.is_directory(kind_error)) {
            if (recursive_) level.folders.push_back(std::move(name));
        } else if (dos_is_temporary_name(name.c_str())) {
            continue;  // what an interrupted save left; the next save removes it
        } else if (entry.is_regular_file(kind_error)) {
            level.files.push_back(std::move(name));
        }
    }
    if (error) problems.push_back({folder, "cannot read the whole folder: " + error.message()});
    std::sort(level.files.begin(), level.files.end());
    std::sort(level.folders.begin(), level.folders.end());
    levels_.push_back(std::move(level));
}

bool ModuleWalk::next(ModulePath& module, std::vector<PathProblem>& problems) {
    while (true) {
        if (levels_.empty()) {
            if (path_at_ == paths_.size()) return false;
            const std::string& path = paths_[path_at_++];
            std::error_code error;
            fs::file_status status = fs::status(path, error);
            if (status.type() == fs::file_type::not_found) {
                problems.push_back({path, "no such file or folder"});
            } else if (error) {
                problems.push_back({path, error.message()});
            } else if (fs::is_directory(status)) {
                enter(path, "", problems);
            } else if (fs::is_regular_file(status)) {
                module = ModulePath{path, true, ""};
                return true;
            } else {
                problems.push_back({path, "not a regular file or a folder"});
            }
            continue;
        }
        Level& level = levels_.back();
        if (level.file_at < level.files.size()) {
            // Files first, then the subfolders, each whole before the next.
            module = ModulePath{joined(level.folder, level.files[level.file_at]), false, level.subfolder};
            // A name handed out is not needed again.
            std::string().swap(level.files[level.file_at++]);
            return true;
        }
        if (level.folder_at < level.folders.size()) {
            const std::string& name = level.folders[level.folder_at++];
            // The folder's name becomes a folder of the output: made safe.
            const std::string folder = joined(level.folder, name);
            const std::string subfolder = joined(level.subfolder, safe_folder_path(name));
            enter(folder, subfolder, problems);
            continue;
        }
        levels_.pop_back();
    }
}

void gather_modules(const std::vector<std::string>& paths, bool recursive, std::vector<ModulePath>& modules,
                    std::vector<PathProblem>& problems) {
    ModuleWalk walk(paths, recursive);
    ModulePath module;
    while (walk.next(module, problems)) modules.push_back(std::move(module));
}
