#include "modules/archive_library.h"

#include <dlfcn.h>

#include <string>

namespace {

struct Library {
    void* handle = nullptr;
    std::string problem;
};

const Library& library() {
    static const Library loaded = [] {
        Library made;
        // Kept to itself: its symbols are looked up in it alone.
        made.handle = ::dlopen(WAVEPICK_ARCHIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (made.handle == nullptr) {
            const char* reason = ::dlerror();
            made.problem = std::string("libarchive cannot be loaded: ") + (reason != nullptr ? reason : "no reason given");
        }
        return made;
    }();
    return loaded;
}

// What stands in for a function the library does not give: each fails as
// its caller expects a failure to look.
archive* no_reader() { return nullptr; }
int fatal(archive*) { return ARCHIVE_FATAL; }
int fatal_open_filename(archive*, const char*, size_t) { return ARCHIVE_FATAL; }
int fatal_open_memory(archive*, const void*, size_t) { return ARCHIVE_FATAL; }
int fatal_next_header(archive*, archive_entry**) { return ARCHIVE_FATAL; }
la_ssize_t fatal_read_data(archive*, void*, size_t) { return ARCHIVE_FATAL; }
const char* problem_text(archive*) { return archive_library_problem(); }
int no_filter(archive*, int) { return ARCHIVE_FILTER_NONE; }
int no_format(archive*) { return 0; }
la_int64_t no_size(archive_entry*) { return 0; }
int size_not_set(archive_entry*) { return 0; }
const char* no_name(archive_entry*) { return nullptr; }
__LA_MODE_T no_type(archive_entry*) { return 0; }

// The library's own function of that name, or the stand-in.
template <typename Function>
Function look_up(void* handle, const char* name, Function stand_in) {
    void* found = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    return found != nullptr ? reinterpret_cast<Function>(found) : stand_in;
}

ArchiveLibrary fill_table(void* handle) {
    ArchiveLibrary table;
    table.read_new = look_up(handle, "archive_read_new", no_reader);
    table.read_free = look_up(handle, "archive_read_free", fatal);
    table.read_support_filter_gzip = look_up(handle, "archive_read_support_filter_gzip", fatal);
    table.read_support_filter_bzip2 = look_up(handle, "archive_read_support_filter_bzip2", fatal);
    table.read_support_filter_xz = look_up(handle, "archive_read_support_filter_xz", fatal);
    table.read_support_format_zip = look_up(handle, "archive_read_support_format_zip", fatal);
    table.read_support_format_7zip = look_up(handle, "archive_read_support_format_7zip", fatal);
    table.read_support_format_tar = look_up(handle, "archive_read_support_format_tar", fatal);
    table.read_support_format_lha = look_up(handle, "archive_read_support_format_lha", fatal);
    table.read_support_format_raw = look_up(handle, "archive_read_support_format_raw", fatal);
    table.read_open_filename = look_up(handle, "archive_read_open_filename", fatal_open_filename);
    table.read_open_memory = look_up(handle, "archive_read_open_memory", fatal_open_memory);
    table.read_next_header = look_up(handle, "archive_read_next_header", fatal_next_header);
    table.read_data = look_up(handle, "archive_read_data", fatal_read_data);
    table.error_string = look_up(handle, "archive_error_string", problem_text);
    table.filter_code = look_up(handle, "archive_filter_code", no_filter);
    table.format = look_up(handle, "archive_format", no_format);
    table.entry_size = look_up(handle, "archive_entry_size", no_size);
    table.entry_size_is_set = look_up(handle, "archive_entry_size_is_set", size_not_set);
    table.entry_pathname = look_up(handle, "archive_entry_pathname", no_name);
    table.entry_pathname_utf8 = look_up(handle, "archive_entry_pathname_utf8", no_name);
    table.entry_hardlink = look_up(handle, "archive_entry_hardlink", no_name);
    table.entry_filetype = look_up(handle, "archive_entry_filetype", no_type);
    return table;
}

}  // namespace

const ArchiveLibrary& archive_library() {
    static const ArchiveLibrary table = fill_table(library().handle);
    return table;
}

const char* archive_library_problem() {
    const Library& loaded = library();
    return loaded.handle == nullptr ? loaded.problem.c_str() : nullptr;
}
