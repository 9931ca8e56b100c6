#include "platform/host/terminfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr int MAGIC_16_BIT = 0432;
constexpr int MAGIC_32_BIT = 01036;
constexpr int MAX_COLORS_INDEX = 13;  // "colors" among the numeric capabilities
// Among the string capabilities.
constexpr int SMACS_INDEX = 25;
constexpr int RMACS_INDEX = 38;
constexpr int ACSC_INDEX = 146;
constexpr int ENACS_INDEX = 155;
constexpr size_t LARGEST_DESCRIPTION = 1 << 20;

// Little-endian reads that never run past the end.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    int short_at(size_t offset) const {
        if (offset + 2 > bytes_.size()) return -1;
        return static_cast<int16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    int number_at(size_t offset, bool wide) const {
        if (!wide) return short_at(offset);
        if (offset + 4 > bytes_.size()) return -1;
        return static_cast<int32_t>(bytes_[offset] | bytes_[offset + 1] << 8 | bytes_[offset + 2] << 16 |
                                    static_cast<uint32_t>(bytes_[offset + 3]) << 24);
    }
    size_t size() const { return bytes_.size(); }
    unsigned char at(size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
    std::string text_at(size_t offset) const {
        std::string text;
        while (offset < bytes_.size() && bytes_[offset] != 0) text += static_cast<char>(bytes_[offset++]);
        return text;
    }

private:
    const std::vector<unsigned char>& bytes_;
};

size_t even(size_t offset) { return (offset + 1) & ~size_t{1}; }

// Where the parts of a compiled description lie, from its header: the
// numbers, the string offsets and the string table after them.
struct Layout {
    bool wide = false;  // 32-bit numbers
    int numbers = 0, strings = 0, table_size = 0;
    size_t numbers_at = 0, offsets_at = 0, table_at = 0;
    size_t number_size() const { return wide ? 4 : 2; }
};

// False for bytes that are no compiled description.
bool layout_of(const Reader& r, Layout& layout) {
    int magic = r.short_at(0);
    if (magic != MAGIC_16_BIT && magic != MAGIC_32_BIT) return false;
    layout.wide = magic == MAGIC_32_BIT;
    int names_size = r.short_at(2), bools = r.short_at(4);
    layout.numbers = r.short_at(6);
    layout.strings = r.short_at(8);
    layout.table_size = r.short_at(10);
    if (names_size < 0 || bools < 0 || layout.numbers < 0 || layout.strings < 0 || layout.table_size < 0) return false;
    layout.numbers_at = even(12 + static_cast<size_t>(names_size) + static_cast<size_t>(bools));
    layout.offsets_at = layout.numbers_at + static_cast<size_t>(layout.numbers) * layout.number_size();
    layout.table_at = layout.offsets_at + static_cast<size_t>(layout.strings) * 2;
    return true;
}

// The extended capabilities after the standard ones: is "RGB" or "Tc" set?
bool extended_direct_colour(const Reader& r, size_t start, bool wide) {
    start = even(start);
    int bools = r.short_at(start), numbers = r.short_at(start + 2), strings = r.short_at(start + 4);
    int table_items = r.short_at(start + 6);
    if (bools < 0 || numbers < 0 || strings < 0 || table_items < 0) return false;
    size_t number_size = wide ? 4 : 2;
    size_t bools_at = start + 10;
    size_t numbers_at = even(bools_at + static_cast<size_t>(bools));
    size_t offsets_at = numbers_at + static_cast<size_t>(numbers) * number_size;
    size_t table_at = offsets_at + static_cast<size_t>(table_items) * 2;
    // The table holds the string values first, then the names: bools',
    // numbers', strings'. Find where the names begin.
    size_t names_at = table_at;
    for (int i = 0; i < strings; ++i) {
        int offset = r.short_at(offsets_at + static_cast<size_t>(i) * 2);
        if (offset < 0) continue;
        size_t end = table_at + static_cast<size_t>(offset);
        while (end < r.size() && r.at(end) != 0) ++end;
        names_at = std::max(names_at, end + 1);
    }
    size_t name_offsets_at = offsets_at + static_cast<size_t>(strings) * 2;
    for (int i = 0; i < bools; ++i) {
        int offset = r.short_at(name_offsets_at + static_cast<size_t>(i) * 2);
        if (offset < 0) continue;
        std::string name = r.text_at(names_at + static_cast<size_t>(offset));
        if ((name == "RGB" || name == "Tc") && r.at(bools_at + static_cast<size_t>(i)) == 1) return true;
    }
    return false;
}

}  // namespace

TerminfoColours terminfo_colours_of(const std::vector<unsigned char>& bytes) {
    TerminfoColours result;
    Reader r(bytes);
    Layout layout;
    if (!layout_of(r, layout)) return result;
    result.found = true;
    if (layout.numbers > MAX_COLORS_INDEX) {
        int colours = r.number_at(layout.numbers_at + MAX_COLORS_INDEX * layout.number_size(), layout.wide);
        result.colours = colours > 0 ? colours : 0;
    }
    size_t extended_at = layout.table_at + static_cast<size_t>(layout.table_size);
    if (extended_at < bytes.size()) result.direct = extended_direct_colour(r, extended_at, layout.wide);
    return result;
}

std::vector<std::string> terminfo_places() {
    std::vector<std::string> places;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') places.push_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        places.push_back(std::string(home) + "/.terminfo");
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
        std::string list = dirs;
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            std::string dir = list.substr(start, colon - start);
            places.push_back(dir.empty() ? "/usr/share/terminfo" : dir);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
        places.push_back(system);
    return places;
}

namespace {

// The bytes of the description of `term` from the first place that has one;
// empty when none has.
std::vector<unsigned char> description_bytes(const std::string& term, const std::vector<std::string>& places) {
    // A name that could leave the folder is no terminal's.
    if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return {};
    char first = term[0];
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(first));
    for (const std::string& place : places) {
        // Folders by first letter, or by its code in hex (macOS).
        for (const std::string& folder : {std::string(1, first), std::string(hex)}) {
            std::ifstream file(place + "/" + folder + "/" + term, std::ios::binary);
            if (!file) continue;
            std::vector<unsigned char> bytes;
            char buffer[4096];
            while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
                bytes.insert(bytes.end(), buffer, buffer + file.gcount());
                if (bytes.size() > LARGEST_DESCRIPTION) return {};
            }
            if (terminfo_colours_of(bytes).found) return bytes;
        }
    }
    return {};
}

}  // namespace

TerminfoColours terminfo_colours(const std::string& term, const std::vector<std::string>& places) {
    return terminfo_colours_of(description_bytes(term, places));
}

TerminfoLineDrawing terminfo_line_drawing(const std::string& term, const std::vector<std::string>& places) {
    return terminfo_line_drawing_of(description_bytes(term, places));
}

TerminfoLineDrawing terminfo_line_drawing_of(const std::vector<unsigned char>& bytes) {
    TerminfoLineDrawing result;
    Reader r(bytes);
    Layout layout;
    if (!layout_of(r, layout)) return result;
    result.found = true;
    const int strings = layout.strings, table_size = layout.table_size;
    const size_t offsets_at = layout.offsets_at, table_at = layout.table_at;
    // A string that is absent (-1) or cancelled (-2), or that would begin
    // outside the table, is empty.
    auto string_at = [&](int index) -> std::string {
        if (index >= strings) return {};
        int offset = r.short_at(offsets_at + static_cast<size_t>(index) * 2);
        if (offset < 0 || offset >= table_size) return {};
        std::string text = r.text_at(table_at + static_cast<size_t>(offset));
        size_t room = static_cast<size_t>(table_size - offset);
        return text.size() < room ? text : text.substr(0, room);
    };
    result.enter = string_at(SMACS_INDEX);
    result.leave = string_at(RMACS_INDEX);
    result.pairs = string_at(ACSC_INDEX);
    result.enable = string_at(ENACS_INDEX);
    return result;
}
