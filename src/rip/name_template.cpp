#include "rip/name_template.h"

#include <cstdio>
#include <cstring>

#include "rip/output_names.h"

namespace {

constexpr const char* FIELDS[] = {"module", "index", "name", "file_name", "ext"};

bool is_field(const std::string& name) {
    for (const char* field : FIELDS) {
        if (name == field) return true;
    }
    return false;
}

// A field's value as a part of one file name: nothing in it may separate
// folders or reach a terminal as a control code.
std::string made_safe(std::string value) {
    for (char& c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return value;
}

// A host (UTF-8) name in the sample table's code page: ASCII stays, every
// other character becomes one '_'.
std::string ascii_of_host_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x80) out += char(c);
        else if ((c & 0xC0) != 0x80) out += '_';
    }
    return out;
}

std::string module_stem(const std::string& module) {
    size_t slash = module.find_last_of('/');
    std::string name = slash == std::string::npos ? module : module.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return ascii_of_host_name(name);
}

std::string field_text(const char* field, size_t size) {
    std::string text(field, strnlen(field, size));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string field_value(const std::string& name, const NameFields& fields) {
    if (name == "module") return module_stem(fields.module);
    if (name == "index") {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02d", fields.index);
        return digits;
    }
    if (name == "name") return field_text(fields.entry->name, sizeof fields.entry->name);
    if (name == "file_name") return field_text(fields.entry->file_name, sizeof fields.entry->file_name - 1);
    return format_extension(fields.format);
}

}  // namespace

std::string name_template_problem(const std::string& name_template) {
    if (name_template.empty()) return "the template is empty";
    size_t at = 0;
    while (at < name_template.size()) {
        char c = name_template[at];
        if (c == '{') {
            size_t close = name_template.find('}', at);
            if (close == std::string::npos) return "a '{' without its '}'";
            std::string name = name_template.substr(at + 1, close - at - 1);
            if (!is_field(name)) return "unknown field {" + name + "} ({module}, {index}, {name}, {file_name} or {ext})";
            at = close + 1;
            continue;
        }
        if (c == '}') return "a '}' without its '{'";
        if (c == '/') return "a file name cannot hold '/'";
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return "the text around the fields must be printable ASCII";
        ++at;
    }
    return "";
}

int fill_name_template(const std::string& name_template, const NameFields& fields,
                       char (&file_name)[sizeof(SampleEntry::file_name)]) {
    std::string name;
    // Where the extension starts: at the last dot of the template's own
    // text, of {ext} or of {file_name} (the stored name's extension); a dot
    // of {name} or {module} is part of the name.
    std::string::size_type extension_at = std::string::npos;
    size_t at = 0;
    while (at < name_template.size()) {
        size_t close = name_template[at] == '{' ? name_template.find('}', at) : std::string::npos;
        if (close == std::string::npos) {
            if (name_template[at] == '.') extension_at = name.size();
            name += name_template[at++];
            continue;
        }
        const std::string field = name_template.substr(at + 1, close - at - 1);
        const std::string value = made_safe(field_value(field, fields));
        if (field == "ext" || field == "file_name") {
            const size_t dot = value.find_last_of('.');
            if (dot != std::string::npos && (dot > 0 || !name.empty())) extension_at = name.size() + dot;
        }
        name += value;
        at = close + 1;
    }
    if (extension_at == 0) extension_at = std::string::npos;  // a dot at the start begins a name
    constexpr size_t LONGEST = sizeof file_name - 1;
    if (name.size() > LONGEST) {
        std::string extension = extension_at != std::string::npos ? name.substr(extension_at) : std::string();
        if (extension.size() >= LONGEST) extension.clear();
        name = name.substr(0, LONGEST - extension.size()) + extension;
        extension_at = extension.empty() ? std::string::npos : LONGEST - extension.size();
    }
    std::memset(file_name, 0, sizeof file_name);
    std::memcpy(file_name, name.data(), name.size());
    return extension_at == std::string::npos ? -1 : int(extension_at);
}
