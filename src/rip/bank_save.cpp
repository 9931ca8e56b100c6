#include "rip/bank_save.h"

#include <cctype>
#include <cstring>

void bank_file_name(const std::string& module_path, const char* extension,
                    char (&file_name)[sizeof(SampleEntry::file_name)]) {
    const size_t slash = module_path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? module_path : module_path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string name;
    bool lower = false, upper = false;
    for (unsigned char c : base) {
        if (name.size() == 8) break;
        if ((c & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character
        const bool plain = c < 0x80 && (std::isalnum(c) || c == '-' || c == '_');
        name += plain ? char(c) : '_';
        lower = lower || std::islower(c);
        upper = upper || std::isupper(c);
    }
    if (name.empty()) name = "BANK";
    for (const char* c = extension; *c != 0; ++c) {
        name += upper && !lower ? char(std::toupper(static_cast<unsigned char>(*c)))
                                : char(std::tolower(static_cast<unsigned char>(*c)));
    }
    std::memset(file_name, 0, sizeof file_name);
    std::memcpy(file_name, name.data(), name.size() < sizeof file_name - 1 ? name.size() : sizeof file_name - 1);
}

bool write_whole_file(const std::string& path, const std::string& bytes, ExistingFile existing, std::string& error) {
    FileHandle file = dos_create_whole(path.c_str(), existing);
    if (file == NO_FILE) {
        error = dos_last_error_text();
        return false;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        const uint32_t piece = bytes.size() - at < (1u << 30) ? uint32_t(bytes.size() - at) : (1u << 30);
        if (dos_write(file, bytes.data() + at, piece) != int32_t(piece)) {
            error = dos_last_error_text();
            dos_discard_whole(file);
            return false;
        }
        at += piece;
    }
    if (dos_finish_whole(file) != 0) {
        error = dos_last_error_text();
        return false;
    }
    return true;
}
