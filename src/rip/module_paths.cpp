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

void walk(const std::string& folder, const std::string& subfolder, bool recursive, std::vector<ModulePath>& modules,
          std::vector<PathProblem>& problems) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        problems.push_back({folder, "cannot read the folder: " + error.message()});
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        std::error_code kind_error;
        if (entry.is_symlink(kind_error) && entry.is_directory(kind_error)) continue;
        if (entry.is_directory(kind_error)) {
            folders.push_back(name);
        } else if (dos_is_temporary_name(name.c_str())) {
            continue;  // what an interrupted save left; the next save removes it
        } else if (entry.is_regular_file(kind_error)) {
            files.push_back(name);
        }
    }
    if (error) problems.push_back({folder, "cannot read the whole folder: " + error.message()});
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : files) modules.push_back({joined(folder, name), false, subfolder});
    if (!recursive) return;
    for (const std::string& name : folders) {
        // The folder's name becomes a folder of the output: made safe.
        walk(joined(folder, name), joined(subfolder, safe_folder_path(name)), recursive, modules, problems);
    }
}

}  // namespace

void gather_modules(const std::vector<std::string>& paths, bool recursive, std::vector<ModulePath>& modules,
                    std::vector<PathProblem>& problems) {
    for (const std::string& path : paths) {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found) {
            problems.push_back({path, "no such file or folder"});
        } else if (error) {
            problems.push_back({path, error.message()});
        } else if (fs::is_directory(status)) {
            walk(path, "", recursive, modules, problems);
        } else if (fs::is_regular_file(status)) {
            modules.push_back({path, true, ""});
        } else {
            problems.push_back({path, "not a regular file or a folder"});
        }
    }
}
