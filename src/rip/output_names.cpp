#include "rip/output_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "export/save_sample.h"
#include "rip/rip_options.h"
#include "rip/text_escape.h"

namespace {

constexpr const char* EXTENSIONS[RIP_FORMAT_COUNT] = {".RAW", ".S3I", ".FSM", ".DSF", ".WAV", ".VOC", ".FLAC", ".AIF", ".WAV", ".SF2"};
constexpr size_t BASE_CHARS = 8;

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

bool prefers_lower_case(const char* text) {
    bool lower = false;
    for (; *text != 0; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') return false;
        if (c >= 'a' && c <= 'z') lower = true;
    }
    return lower;
}

}  // namespace

bool is_safe_file_name(const char* file_name, size_t size) { return file_name_problem(file_name, size).empty(); }

std::string file_name_problem(const char* file_name, size_t size) {
    size_t length = strnlen(file_name, size);
    if (length == 0) return "is empty";
    if (length == size) return "has no end";
    if (std::strcmp(file_name, ".") == 0 || std::strcmp(file_name, "..") == 0) return "would leave the output folder";
    for (size_t i = 0; i < length; ++i) {
        if (file_name[i] == '/') return "would leave the output folder";
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(file_name[i]);
        if (c < 0x20 || c == 0x7F) return "holds a control code";
    }
    return "";
}

const char* format_extension(uint8_t format) { return EXTENSIONS[format < RIP_FORMAT_COUNT ? format : uint8_t(SAVE_RAW)]; }

void add_format_extension(char (&file_name)[sizeof(SampleEntry::file_name)], uint8_t format) {
    // A dot at the very start begins a name, not an extension.
    const char* dot = file_name[0] != 0 ? std::strrchr(file_name + 1, '.') : nullptr;
    add_format_extension_at(file_name, format, dot != nullptr ? int(dot - file_name) : -1);
}

void add_format_extension_at(char (&file_name)[sizeof(SampleEntry::file_name)], uint8_t format, int dot_at) {
    const char* extension = format_extension(format);
    char name[sizeof file_name] = {};
    std::memcpy(name, file_name, sizeof name - 1);
    char* dot = dot_at > 0 && size_t(dot_at) < std::strlen(name) && name[dot_at] == '.' ? name + dot_at : nullptr;
    if (dot != nullptr && same_ignoring_case(dot, extension)) return;
    bool lower = prefers_lower_case(name);
    if (dot != nullptr) *dot = 0;
    // The name keeps to 12 characters: a base of 8 before a 3-letter
    // extension, of 7 before ".FLAC".
    name[std::min(BASE_CHARS, sizeof file_name - 1 - std::strlen(extension))] = 0;
    std::string result = name;
    for (const char* c = extension; *c != 0; ++c) {
        result += lower ? char(std::tolower(static_cast<unsigned char>(*c))) : *c;
    }
    std::memset(file_name, 0, sizeof file_name);
    std::memcpy(file_name, result.data(), result.size());
}

void numbered_file_name(char (&file_name)[sizeof(SampleEntry::file_name)], unsigned number) {
    constexpr size_t LONGEST = sizeof file_name - 1;
    std::string name(file_name, strnlen(file_name, LONGEST));
    size_t dot = name.size() > 1 ? name.find_last_of('.') : std::string::npos;
    if (dot == 0) dot = std::string::npos;  // a dot at the start begins the name
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string tail = "~";
    tail += std::to_string(number);
    size_t kept = tail.size() < BASE_CHARS ? BASE_CHARS - tail.size() : 0;
    if (kept == 0) kept = 1;
    // Built in steps: GCC 12's optimiser sees overlaps in a sum of temporaries.
    std::string result = base.substr(0, kept);
    result += tail;
    if (result.size() > LONGEST) result.resize(LONGEST);
    result += extension.substr(0, LONGEST - result.size());
    std::memset(file_name, 0, sizeof file_name);
    std::memcpy(file_name, result.data(), result.size());
}

void drop_trailing_blanks(char (&file_name)[sizeof(SampleEntry::file_name)]) {
    size_t end = strnlen(file_name, sizeof file_name - 1);
    while (end > 0 && file_name[end - 1] == ' ') file_name[--end] = 0;
}

std::string module_folder_name(const std::string& module_path) {
    size_t slash = module_path.find_last_of('/');
    std::string name = safe_folder_path(slash == std::string::npos ? module_path : module_path.substr(slash + 1));
    for (char& c : name) {
        if (c == '.') c = '_';
    }
    return name.empty() ? std::string("_") : name;
}

std::string safe_folder_path(const std::string& path) {
    // Every byte of a character that may not stand in a name as it is
    // becomes its own '_', as a byte that is not UTF-8 does.
    std::string safe;
    for (size_t i = 0; i < path.size();) {
        size_t length = 0;
        if (is_unsafe_character(path, i, length)) {
            safe.append(length, '_');
        } else {
            safe.append(path, i, length);
        }
        i += length;
    }
    return safe;
}

std::string folder_with_separator(const std::string& folder) {
    std::string out = folder;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out != "/") out += '/';
    return out;
}
