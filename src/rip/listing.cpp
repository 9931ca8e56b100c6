#include "rip/listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "rip/text_escape.h"

namespace {

struct Column {
    const char* title;
    int width;
    bool right;  // numbers stand right-aligned
};

constexpr Column COLUMNS[] = {
    {"Index", 5, true},       {"Name", 32, false},    {"File name", 12, false}, {"Length", 10, true},
    {"Rate", 6, true},        {"Volume", 6, true},    {"Loop start", 10, true}, {"Loop end", 10, true},
    {"Looping", 7, false},    {"Signed", 6, false},   {"Packed", 6, false},     {"Bits", 4, true},
    {"Channels", 8, true},    {"Content hash", 32, false},
};
constexpr int ALL_COLUMNS = int(sizeof COLUMNS / sizeof COLUMNS[0]);
// Without hashes the table ends at "Packed".
constexpr int COLUMN_COUNT = ALL_COLUMNS - 1;

int columns_of(const ListedModule& module) { return module.hashes != nullptr ? ALL_COLUMNS : COLUMN_COUNT; }

// A cell padded to its column by characters; a wider text widens it.
void append_cell(std::string& line, int column, const std::string& text) {
    if (column > 0) line += ' ';
    size_t width = size_t(COLUMNS[column].width);
    size_t length = utf8_length(text);
    std::string padding(length < width ? width - length : 0, ' ');
    line += COLUMNS[column].right ? padding + text : text + padding;
}

void finish_line(std::string& out, std::string& line) {
    size_t end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
    out += line;
    out += '\n';
    line.clear();
}

std::string number(uint32_t value) { return std::to_string(value); }
std::string yes_no(uint8_t value) { return value != 0 ? "yes" : "no"; }

void append_sample_line(std::string& out, int index, const SampleEntry& e, const std::string* hash) {
    const std::string cells[ALL_COLUMNS] = {
        number(uint32_t(index)),
        glyph_text(e.name, sizeof e.name),
        glyph_text(e.file_name, sizeof e.file_name),
        number(e.length),
        number(e.rate),
        number(e.volume),
        number(e.loop_start),
        number(e.loop_end),
        yes_no(e.looping),
        yes_no(e.is_signed),
        yes_no(e.packed),
        number(e.sixteen_bit ? 16 : 8),
        number(e.stereo ? 2 : 1),
        hash == nullptr ? std::string() : hash->empty() ? std::string("-") : *hash,
    };
    std::string line;
    for (int c = 0; c < (hash != nullptr ? ALL_COLUMNS : COLUMN_COUNT); ++c) append_cell(line, c, cells[c]);
    finish_line(out, line);
}

void json_field(std::string& out, const char* name, const std::string& value, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

std::string json_sample(int index, const SampleEntry& e, const std::string* hash) {
    std::string out = "{";
    json_field(out, "index", number(uint32_t(index)), true);
    json_field(out, "file_name", json_string(field_as_utf8(e.file_name, sizeof e.file_name)));
    json_field(out, "file_offset", number(e.file_offset));
    json_field(out, "name", json_string(field_as_utf8(e.name, sizeof e.name)));
    json_field(out, "length", number(e.length));
    json_field(out, "loop_start", number(e.loop_start));
    json_field(out, "loop_end", number(e.loop_end));
    json_field(out, "rate", number(e.rate));
    json_field(out, "volume", number(e.volume));
    json_field(out, "looping", number(e.looping));
    json_field(out, "is_signed", number(e.is_signed));
    json_field(out, "packed", number(e.packed));
    json_field(out, "tagged", number(e.tagged));
    json_field(out, "in_card", number(e.in_card));
    json_field(out, "card_address", number(e.card_address));
    json_field(out, "sixteen_bit", number(e.sixteen_bit));
    json_field(out, "stereo", number(e.stereo));
    json_field(out, "delta_coded", number(e.delta_coded));
    json_field(out, "in_image", number(e.in_image));
    json_field(out, "bits", number(e.sixteen_bit ? 16 : 8));
    json_field(out, "channels", number(e.stereo ? 2 : 1));
    if (hash != nullptr) json_field(out, "content_hash", hash->empty() ? std::string("null") : json_string(*hash));
    return out + "}";
}

}  // namespace

std::string listing_table(const ListedModule& module) {
    const bool fallback = module.reader != nullptr && std::strcmp(module.reader, "libxmp") == 0;
    std::string out = printable(module.path) + ": " + module.format + (fallback ? " (read by libxmp)" : "") + ", " +
                      number(module.count) +
                      (module.count == 1 ? " sample\n" : " samples\n");
    if (module.count == 0) return out;
    std::string line;
    for (int c = 0; c < columns_of(module); ++c) append_cell(line, c, COLUMNS[c].title);
    finish_line(out, line);
    for (int i = 0; i < module.count; ++i) {
        const std::string* hash = module.hashes != nullptr ? &module.hashes[i] : nullptr;
        if (module.only.test(size_t(i))) append_sample_line(out, i, module.entries[i], hash);
    }
    return out;
}

std::string listing_json(const ListedModule& module) {
    std::string out = "{";
    json_field(out, "module", json_string(module.path), true);
    json_field(out, "format", json_string(module.format));
    json_field(out, "reader", json_string(module.reader != nullptr ? module.reader : ""));
    json_field(out, "sample_count", number(module.count));
    out += ",\"samples\":[";
    bool first = true;
    for (int i = 0; i < module.count; ++i) {
        if (!module.only.test(size_t(i))) continue;
        if (!first) out += ',';
        std::string sample = json_sample(i, module.entries[i], module.hashes != nullptr ? &module.hashes[i] : nullptr);
        // A sample the filters leave out says why, as its last field.
        if (module.filtered != nullptr && !module.filtered[i].empty()) {
            sample.pop_back();
            json_field(sample, "filtered", json_string(module.filtered[i]));
            sample += '}';
        }
        out += sample;
        first = false;
    }
    return out + "]}";
}
