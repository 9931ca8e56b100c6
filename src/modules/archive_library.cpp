#include "modules/archive_library.h"

#include <archive.h>
#include <archive_entry.h>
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

// The library's own function of that name; nullptr without the library.
template <typename Function>
Function real(const char* name) {
    void* handle = library().handle;
    return handle != nullptr ? reinterpret_cast<Function>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

const char* archive_library_problem() {
    const Library& loaded = library();
    return loaded.handle == nullptr ? loaded.problem.c_str() : nullptr;
}

// Each passes the call on, looked up once. A reader is only ever made by a
// loaded library, so the others are called with one only when it is there;
// they still fail cleanly if a function is missing from it.

archive* archive_read_new() {
    static const auto call = real<decltype(&archive_read_new)>("archive_read_new");
    return call != nullptr ? call() : nullptr;
}

int archive_read_free(archive* a) {
    static const auto call = real<decltype(&archive_read_free)>("archive_read_free");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_filter_gzip(archive* a) {
    static const auto call = real<decltype(&archive_read_support_filter_gzip)>("archive_read_support_filter_gzip");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_filter_bzip2(archive* a) {
    static const auto call = real<decltype(&archive_read_support_filter_bzip2)>("archive_read_support_filter_bzip2");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_filter_xz(archive* a) {
    static const auto call = real<decltype(&archive_read_support_filter_xz)>("archive_read_support_filter_xz");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_zip(archive* a) {
    static const auto call = real<decltype(&archive_read_support_format_zip)>("archive_read_support_format_zip");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_7zip(archive* a) {
    static const auto call = real<decltype(&archive_read_support_format_7zip)>("archive_read_support_format_7zip");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_tar(archive* a) {
    static const auto call = real<decltype(&archive_read_support_format_tar)>("archive_read_support_format_tar");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_lha(archive* a) {
    static const auto call = real<decltype(&archive_read_support_format_lha)>("archive_read_support_format_lha");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_raw(archive* a) {
    static const auto call = real<decltype(&archive_read_support_format_raw)>("archive_read_support_format_raw");
    return call != nullptr ? call(a) : ARCHIVE_FATAL;
}

int archive_read_open_filename(archive* a, const char* file_name, size_t block_size) {
    static const auto call = real<decltype(&archive_read_open_filename)>("archive_read_open_filename");
    return call != nullptr ? call(a, file_name, block_size) : ARCHIVE_FATAL;
}

int archive_read_open_memory(archive* a, const void* bytes, size_t size) {
    static const auto call = real<decltype(&archive_read_open_memory)>("archive_read_open_memory");
    return call != nullptr ? call(a, bytes, size) : ARCHIVE_FATAL;
}

int archive_read_next_header(archive* a, archive_entry** entry) {
    static const auto call = real<decltype(&archive_read_next_header)>("archive_read_next_header");
    return call != nullptr ? call(a, entry) : ARCHIVE_FATAL;
}

la_ssize_t archive_read_data(archive* a, void* into, size_t size) {
    static const auto call = real<decltype(&archive_read_data)>("archive_read_data");
    return call != nullptr ? call(a, into, size) : ARCHIVE_FATAL;
}

const char* archive_error_string(archive* a) {
    static const auto call = real<decltype(&archive_error_string)>("archive_error_string");
    return call != nullptr ? call(a) : archive_library_problem();
}

int archive_filter_code(archive* a, int index) {
    static const auto call = real<decltype(&archive_filter_code)>("archive_filter_code");
    return call != nullptr ? call(a, index) : ARCHIVE_FILTER_NONE;
}

int archive_format(archive* a) {
    static const auto call = real<decltype(&archive_format)>("archive_format");
    return call != nullptr ? call(a) : 0;
}

la_int64_t archive_entry_size(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_size)>("archive_entry_size");
    return call != nullptr ? call(entry) : 0;
}

int archive_entry_size_is_set(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_size_is_set)>("archive_entry_size_is_set");
    return call != nullptr ? call(entry) : 0;
}

const char* archive_entry_pathname(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_pathname)>("archive_entry_pathname");
    return call != nullptr ? call(entry) : nullptr;
}

const char* archive_entry_pathname_utf8(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_pathname_utf8)>("archive_entry_pathname_utf8");
    return call != nullptr ? call(entry) : nullptr;
}

const char* archive_entry_hardlink(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_hardlink)>("archive_entry_hardlink");
    return call != nullptr ? call(entry) : nullptr;
}

__LA_MODE_T archive_entry_filetype(archive_entry* entry) {
    static const auto call = real<decltype(&archive_entry_filetype)>("archive_entry_filetype");
    return call != nullptr ? call(entry) : 0;
}
