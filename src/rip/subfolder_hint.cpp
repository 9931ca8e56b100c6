#include "rip/subfolder_hint.h"

#include <fstream>
#include <vector>

#include "modules/archive_members.h"
#include "modules/format_table.h"
#include "modules/xmp_fallback.h"
#include "rip/module_paths.h"

namespace {

// Every signature of the loader's table lies in the file's first bytes.
constexpr size_t HEAD_SIZE = SIGNATURE_PLACES[SIGNATURE_PLACE_COUNT - 1] + SIGNATURE_WINDOW;

// A module of the program's formats or libxmp's, or an archive, which the
// run would open as a folder, judged by its first bytes.
bool looks_like_a_module(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> head(HEAD_SIZE);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    size_t got = size_t(file.gcount());
    if (got == 0) return false;
    SignatureWindows windows{};
    for (uint32_t place = 0; place < SIGNATURE_PLACE_COUNT; ++place) {
        if (SIGNATURE_PLACES[place] + SIGNATURE_WINDOW > got) continue;  // all zeros: matches nothing
        for (uint32_t i = 0; i < SIGNATURE_WINDOW; ++i) windows.bytes[place][i] = head[SIGNATURE_PLACES[place] + i];
    }
    if (format_of(windows) != nullptr) return true;
    if (archive_kind_of_bytes(head.data(), got) != ArchiveKind::none) return true;
    return fallback_recognises(head.data(), got);
}

}  // namespace

std::string subfolder_hint(const std::string& folder) {
    std::vector<ModulePath> files;
    std::vector<PathProblem> unreadable;  // a folder that cannot be read holds nothing to hint at
    gather_modules({folder}, true, files, unreadable);
    unsigned examined = 0;
    unsigned modules = 0;
    for (const ModulePath& file : files) {
        if (file.subfolder.empty()) continue;  // the run has read these
        if (examined++ == SUBFOLDER_HINT_FILE_LIMIT || modules == SUBFOLDER_HINT_COUNT_LIMIT) break;
        if (looks_like_a_module(file.path)) ++modules;
    }
    if (modules == 0) return "";
    std::string count = modules == SUBFOLDER_HINT_COUNT_LIMIT ? "at least " + std::to_string(modules)
                                                              : std::to_string(modules);
    return "no modules here; " + count + (modules == 1 ? " file in its subfolders looks" : " files in its subfolders look") +
           " like modules: add -r to rip them";
}
