#include "modules/sample_table.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "modules/module_loader.h"
#include "modules/reader_services.h"
#include "platform/platform.h"

SampleEntry* SampleTable = nullptr;
int sample_table_capacity = SAMPLE_TABLE_CAPACITY;
uint16_t sample_count = 0;
uint32_t module_sample_total = 0;
int16_t current_index = 0;
uint8_t* sample_buffer = nullptr;
FarPtr sample_buffer_address;

namespace {

FarPtr table_address;

// Entries 0 to prepared_entries - 1 have been reset for the loaded module;
// every entry past them is all zero. A module rarely holds more than a few
// dozen samples while the ripper's table has thousands of entries, so a
// reset prepares the first 99 and a reader that stores more prepares the
// rest as it announces them.
int prepared_entries = 0;
// The loaded module's base name for the default file names.
char prepared_base[7] = {};

constexpr int BASE_NAME_LIMIT = 6;
// The characters of a DOS name before its extension.
constexpr size_t DOS_NAME_LIMIT = 8;

uint32_t table_bytes() { return uint32_t(sample_table_capacity) * uint32_t(sizeof(SampleEntry)); }

// The first six characters of the file's own name (without its
// directories), ending before the first '.'. The host name is UTF-8 while a
// file_name holds code page 437, as typed names and names from modules do
// and as saving expects: each character becomes its glyph, so the sample is
// saved under the characters the module's name shows.
void default_base_name(char* base) {
    const char* name = module_file_name;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    char glyphs[BASE_NAME_LIMIT];
    const size_t count = host_text_glyphs(name, glyphs, BASE_NAME_LIMIT);
    size_t length = 0;
    while (length < count && glyphs[length] != '.') ++length;
    std::memcpy(base, glyphs, length);
    base[length] = '\0';
    // A malformed sequence can decode to a separator.
    make_file_name_safe(base);
}

// The base name and the index in at least two digits, in eight characters:
// past index 99 the base name gives up a character for each further digit.
void name_from_base(const char* base, int index, char* file_name) {
    char digits[12];
    size_t digit_count = 0;
    // Written by hand: a reset names a hundred entries per module.
    for (unsigned value = index < 0 ? 0u : unsigned(index); value > 0 || digit_count < 2; value /= 10) {
        digits[digit_count++] = char('0' + value % 10);
    }
    for (size_t i = 0; i < digit_count / 2; ++i) std::swap(digits[i], digits[digit_count - 1 - i]);
    digits[digit_count] = '\0';
    size_t base_length = std::strlen(base);
    const size_t room = digit_count < DOS_NAME_LIMIT ? DOS_NAME_LIMIT - digit_count : 0;
    if (base_length > room) base_length = room;
    std::memcpy(file_name, base, base_length);
    std::memcpy(file_name + base_length, digits, digit_count + 1);
}

}  // namespace

bool allocate_tables(int capacity) {
    if (capacity < SAMPLE_TABLE_CAPACITY) capacity = SAMPLE_TABLE_CAPACITY;
    if (capacity > LARGEST_SAMPLE_TABLE) capacity = LARGEST_SAMPLE_TABLE;
    FarPtr table = far_alloc(uint32_t(capacity) * uint32_t(sizeof(SampleEntry)));
    if (table.is_null()) return false;
    FarPtr buffer = far_alloc(SAMPLE_BUFFER_SIZE);
    if (buffer.is_null()) {
        far_free(table);
        return false;
    }
    table_address = table;
    sample_table_capacity = capacity;
    SampleTable = reinterpret_cast<SampleEntry*>(far_to_host(table));
    std::memset(static_cast<void*>(SampleTable), 0, table_bytes());
    prepared_entries = 0;
    sample_buffer_address = buffer;
    sample_buffer = far_to_host(buffer);
    sample_count = 0;
    module_sample_total = 0;
    current_index = 0;
    register_exit_action(release_tables);
    return true;
}

void release_tables() {
    if (SampleTable != nullptr) far_free(table_address);
    if (sample_buffer != nullptr) far_free(sample_buffer_address);
    SampleTable = nullptr;
    sample_buffer = nullptr;
    table_address = FarPtr{};
    sample_buffer_address = FarPtr{};
    sample_table_capacity = SAMPLE_TABLE_CAPACITY;
    prepared_entries = 0;
    sample_count = 0;
    module_sample_total = 0;
    current_index = 0;
}

void reset_sample_table() {
    const int first = sample_table_capacity < SAMPLE_TABLE_CAPACITY ? sample_table_capacity : SAMPLE_TABLE_CAPACITY;
    const int cleared = prepared_entries > first ? prepared_entries : first;
    std::memset(static_cast<void*>(SampleTable), 0, size_t(cleared) * sizeof(SampleEntry));
    prepared_entries = 0;
    current_index = 0;
    default_base_name(prepared_base);
    prepare_sample_entries(uint32_t(first));
}

void prepare_sample_entries(uint32_t count) {
    if (SampleTable == nullptr) return;
    const int last = count < uint32_t(sample_table_capacity) ? int(count) : sample_table_capacity;
    for (; prepared_entries < last; ++prepared_entries) {
        SampleEntry& entry = SampleTable[prepared_entries];
        entry.rate = DEFAULT_SAMPLE_RATE;
        name_from_base(prepared_base, prepared_entries, entry.file_name);
    }
}

KeptSampleTable keep_sample_table() {
    KeptSampleTable kept;
    kept.entries.assign(SampleTable, SampleTable + prepared_entries);
    kept.count = sample_count;
    kept.total = module_sample_total;
    kept.index = current_index;
    std::memcpy(kept.base, prepared_base, sizeof kept.base);
    return kept;
}

void restore_sample_table(const KeptSampleTable& kept) {
    const int restored = int(kept.entries.size());
    if (prepared_entries > restored) {
        std::memset(static_cast<void*>(SampleTable + restored), 0,
                    size_t(prepared_entries - restored) * sizeof(SampleEntry));
    }
    if (restored > 0) {
        std::memcpy(static_cast<void*>(SampleTable), kept.entries.data(), size_t(restored) * sizeof(SampleEntry));
    }
    prepared_entries = restored;
    std::memcpy(prepared_base, kept.base, sizeof prepared_base);
    sample_count = kept.count;
    module_sample_total = kept.total;
    current_index = kept.index;
}

void default_sample_file_name(int index, char* file_name) {
    char base[BASE_NAME_LIMIT + 1];
    default_base_name(base);
    name_from_base(base, index, file_name);
}

void loaded_default_file_name(int index, char* file_name) { name_from_base(prepared_base, index, file_name); }
