#include "modules/sample_table.h"

#include <cstring>

#include "modules/module_loader.h"
#include "platform/exit_actions.h"

SampleEntry* SampleTable = nullptr;
uint16_t sample_count = 0;
int16_t current_index = 0;
uint8_t* sample_buffer = nullptr;
FarPtr sample_buffer_address;

namespace {

FarPtr table_address;

constexpr uint32_t TABLE_BYTES = SAMPLE_TABLE_CAPACITY * sizeof(SampleEntry);
constexpr int BASE_NAME_LIMIT = 6;

// The first six bytes of the file's own name (without its directories),
// ending before the first '.', and never ending inside a UTF-8 sequence.
void default_base_name(char* base) {
    const char* name = module_file_name;
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    int length = 0;
    while (length < BASE_NAME_LIMIT && name[length] != '\0' && name[length] != '.') ++length;
    if (length == BASE_NAME_LIMIT && (uint8_t(name[length]) & 0xC0) == 0x80) {
        // The next byte continues a character: drop its start too.
        while (length > 0 && (uint8_t(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(base, name, length);
    base[length] = '\0';
}

}  // namespace

bool allocate_tables() {
    FarPtr table = far_alloc(TABLE_BYTES);
    if (table.is_null()) return false;
    FarPtr buffer = far_alloc(SAMPLE_BUFFER_SIZE);
    if (buffer.is_null()) {
        far_free(table);
        return false;
    }
    table_address = table;
    SampleTable = reinterpret_cast<SampleEntry*>(far_to_host(table));
    std::memset(static_cast<void*>(SampleTable), 0, TABLE_BYTES);
    sample_buffer_address = buffer;
    sample_buffer = far_to_host(buffer);
    sample_count = 0;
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
    sample_count = 0;
    current_index = 0;
}

void reset_sample_table() {
    std::memset(static_cast<void*>(SampleTable), 0, TABLE_BYTES);
    current_index = 0;
    char base[BASE_NAME_LIMIT + 1];
    default_base_name(base);
    const size_t base_length = std::strlen(base);
    for (int i = 0; i < SAMPLE_TABLE_CAPACITY; ++i) {
        SampleEntry& entry = SampleTable[i];
        entry.rate = DEFAULT_SAMPLE_RATE;
        std::memcpy(entry.file_name, base, base_length);
        entry.file_name[base_length] = char('0' + i / 10);
        entry.file_name[base_length + 1] = char('0' + i % 10);
        entry.file_name[base_length + 2] = '\0';
    }
}
