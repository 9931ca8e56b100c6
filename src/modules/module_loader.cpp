#include "modules/module_loader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "modules/format_table.h"
#include "modules/reader_services.h"
#include "modules/sample_table.h"
#include "modules/xmp_fallback.h"

char module_file_name[MODULE_FILE_NAME_SIZE] = {};
FileHandle module_file = NO_FILE;
FileHandle module_image = NO_FILE;

namespace {

// The lengths the last load found, for the opens of the files it found
// them in.
struct KnownLength {
    uint64_t serial = 0;
    uint64_t length = 0;
};
KnownLength module_file_length;
KnownLength module_image_length;

int64_t length_of(FileHandle file, const KnownLength& known) {
    if (file != NO_FILE && known.serial != 0 && dos_open_serial(file) == known.serial) return int64_t(known.length);
    return dos_file_length(file);
}

}  // namespace

int64_t loaded_file_length() { return length_of(module_file, module_file_length); }
int64_t loaded_image_length() { return module_image == NO_FILE ? -1 : length_of(module_image, module_image_length); }
int64_t loaded_length_of(const SampleEntry& entry) {
    return entry.in_image ? loaded_image_length() : loaded_file_length();
}

void release_module_image() {
    if (module_image != NO_FILE) dos_close(module_image);
    module_image = NO_FILE;
}

namespace {

const ModuleFormatRecord* loaded_format = nullptr;
// Why the last load read no module from a file libxmp takes for one.
std::string load_problem;
// The format of a module the fallback read, as libxmp names it.
std::string fallback_format;
bool loaded_by_fallback = false;

// The 4 bytes at `offset`; a read the file does not hold in full matches
// nothing, so it leaves the window cleared.
void read_signature(uint32_t offset, uint8_t* window) {
    module_seek(offset);
    if (module_read(window, SIGNATURE_WINDOW) < SIGNATURE_WINDOW) std::memset(window, 0, SIGNATURE_WINDOW);
}

// Without an image (the system had no memory for it) the entries that
// would lie in it hold nothing to save or play.
void drop_image_entries() {
    for (int i = 0; i < sample_count; ++i) {
        if (SampleTable[i].in_image) SampleTable[i].length = 0;
    }
}

// The load's result for what the fallback said: libxmp's own failures
// are told apart, a file it does not read is no module of a known format.
uint16_t load_result_of(uint16_t fallback) {
    switch (fallback) {
        case FALLBACK_OK: return LOAD_OK;
        case FALLBACK_CRASHED: return LOAD_LIBRARY_CRASHED;
        case FALLBACK_TIMED_OUT: return LOAD_LIBRARY_TIMED_OUT;
        case FALLBACK_OUT_OF_MEMORY: return LOAD_LIBRARY_OUT_OF_MEMORY;
        default: return LOAD_NOT_SUPPORTED;
    }
}

// The module's samples from libxmp into the table, their data into the
// image. LOAD_OK when libxmp read the file as a module.
uint16_t read_with_fallback(ModuleTable& table) {
    const uint64_t size = module_size();
    if (size == 0 || size > FALLBACK_SIZE_LIMIT) return LOAD_NOT_SUPPORTED;
    std::vector<uint8_t> bytes;
    FallbackModule module;
    uint16_t fallback = FALLBACK_OUT_OF_MEMORY;
    try {
        // Memory that cannot be had is this file's failure; the table is
        // not touched before the module is whole.
        bytes.resize(size);
        module_seek(0);
        if (module_read(bytes.data(), uint32_t(size)) != size) return LOAD_NOT_SUPPORTED;
        fallback = fallback_read_module(bytes.data(), bytes.size(), module_file_name, module);
    } catch (const std::bad_alloc&) {
        fallback = FALLBACK_OUT_OF_MEMORY;
    }
    const uint16_t result = load_result_of(fallback);
    // Any other answer but "not a module" comes after a format test of
    // libxmp took the file for a module: it is a damaged module, not any file.
    if (result == LOAD_NOT_SUPPORTED && fallback != FALLBACK_NOT_A_MODULE)
        load_problem = std::string("libxmp takes it for a module but cannot read it: ") + fallback_result_text(fallback);
    if (result != LOAD_OK) return result;
    std::vector<uint8_t>().swap(bytes);

    reset_sample_table();
    image_start();
    table.count = stored_count_in_table(table, module.sample_total);
    if (table.count > module.samples.size()) table.count = uint16_t(module.samples.size());
    for (uint16_t i = 0; i < table.count; ++i) {
        const FallbackSample& sample = module.samples[i];
        SampleEntry& entry = table.entries[i];
        const size_t name_bytes = sample.name.size() < sizeof entry.name - 1 ? sample.name.size() : sizeof entry.name - 1;
        copy_text(entry.name, reinterpret_cast<const uint8_t*>(sample.name.data()), uint32_t(name_bytes));
        const uint32_t unit = sample.bits / 8;
        const uint32_t offset = image_append(sample.data.data(), sample.data.size());
        if (offset == UINT32_MAX) continue;
        entry.file_offset = offset;
        entry.in_image = 1;
        entry.length = uint32_t(sample.data.size());
        entry.sixteen_bit = sample.bits == 16 ? 1 : 0;
        entry.is_signed = 1;
        entry.loop_start = sample.loop_start * unit;
        entry.loop_end = sample.loop_end * unit;
        entry.looping = sample.looping && sample.loop_end > sample.loop_start ? 1 : 0;
        entry.volume = sample.volume;
        entry.rate = sample.rate;
        entry.loop_kind = sample.reverse ? LOOP_BACKWARD : sample.ping_pong ? LOOP_PING_PONG : LOOP_FORWARD;
        entry.tuning = sample.tuned ? TUNING_NOTE : TUNING_NONE;
        entry.relative_note = int8_t(std::clamp(sample.transpose, -128, 127));
        entry.finetune = int16_t(std::clamp(sample.finetune, -32768, 32767));
    }
    fallback_format = module.format;
    return LOAD_OK;
}

const ModuleFormatRecord* detect_format() {
    SignatureWindows windows;
    for (uint32_t place = 0; place < SIGNATURE_PLACE_COUNT; ++place) {
        read_signature(SIGNATURE_PLACES[place], windows.bytes[place]);
    }
    return format_of(windows);
}

}  // namespace

uint16_t load_module() {
    if (SampleTable == nullptr || sample_buffer == nullptr) return LOAD_CANNOT_OPEN;
    FileHandle file = dos_open_read(module_file_name);
    if (file == NO_FILE) return LOAD_CANNOT_OPEN;
    return load_module_from(file);
}

namespace {

ModuleRead failed_read(uint16_t code) {
    ModuleRead read;
    read.code = code;
    if (code == LOAD_CANNOT_OPEN) {
        read.error = dos_last_error_number();
        read.error_text = dos_last_error_text();
    }
    if (code == LOAD_LIBRARY_CRASHED) read.crash_signal = fallback_crash_signal();
    if (code == LOAD_NOT_SUPPORTED) read.problem = load_problem;
    return read;
}

}  // namespace

ModuleRead read_module_file(const char* path) {
    if (SampleTable == nullptr || sample_buffer == nullptr) return failed_read(LOAD_CANNOT_OPEN);
    FileHandle file = dos_open_read(path);
    if (file == NO_FILE) return failed_read(LOAD_CANNOT_OPEN);
    return read_module(file);
}

ModuleRead read_module(FileHandle file) {
    if (file == NO_FILE) return failed_read(LOAD_CANNOT_OPEN);
    if (SampleTable == nullptr || sample_buffer == nullptr) {
        dos_close(file);
        return failed_read(LOAD_CANNOT_OPEN);
    }
    // Just opened: its length is the one the open found.
    int64_t length = dos_length_at_open(file);
    if (length < 0 || uint64_t(length) > MODULE_SIZE_LIMIT) {
        // A close that succeeds leaves the length service's reason standing.
        dos_close(file);
        return failed_read(length < 0 ? LOAD_CANNOT_OPEN : LOAD_TOO_LARGE);
    }
    module_attach(file, length);
    load_problem.clear();
    // The readers of the formats that can hold more samples than the table
    // note how many there are; for the others the table holds them all.
    // The readers fill the program's table; its count and total change
    // only when a reader took the file.
    ModuleTable table{SampleTable, sample_table_capacity, sample_count, 0};
    const ModuleFormatRecord* format = detect_format();
    bool read = false;
    if (format != nullptr && format->read != nullptr) {
        // Detection leaves the file at 1084, right after the last signature.
        reset_sample_table();
        image_start();
        format->read(table);
        read = true;
    } else if (format != nullptr) {
        // A reader that declines must leave the loaded module's table as it was.
        const KeptSampleTable kept = keep_sample_table();
        reset_sample_table();
        image_start();
        read = format->try_read(table);
        if (!read) {
            restore_sample_table(kept);
            format = nullptr;
        }
    }
    const uint16_t fallback = read ? LOAD_NOT_SUPPORTED : read_with_fallback(table);
    const bool by_fallback = fallback == LOAD_OK;
    if (!read && !by_fallback) {
        image_start();
        dos_close(file);
        // The services go back to the module that stays loaded.
        if (module_file != NO_FILE) module_attach(module_file, length_of(module_file, module_file_length));
        return failed_read(fallback);
    }
    sample_count = table.count;
    module_sample_total = table.total < table.count ? table.count : table.total;
    FileHandle image = image_open();
    if (image == NO_FILE) drop_image_entries();
    ModuleRead result;
    LoadedModule& module = result.module;
    module.entries = SampleTable;
    module.count = sample_count;
    module.total = module_sample_total;
    module.file = file;
    module.image = image;
    module.file_length = length;
    const int64_t image_length = image == NO_FILE ? 0 : dos_file_length(image);
    module.image_length = image == NO_FILE ? -1 : (image_length > 0 ? image_length : 0);
    module.format = by_fallback ? fallback_format : std::string(format->name);
    module.reader = by_fallback ? "libxmp" : "wavepick";
    module.record = by_fallback ? nullptr : format;
    return result;
}

uint16_t load_module_from(FileHandle file) {
    const ModuleRead read = read_module(file);
    if (read.code != LOAD_OK) return read.code;
    const LoadedModule& module = read.module;
    release_module_image();
    module_image = module.image;
    module_file = module.file;
    module_file_length = KnownLength{dos_open_serial(module.file), uint64_t(module.file_length)};
    module_image_length =
        KnownLength{dos_open_serial(module.image), module.image_length > 0 ? uint64_t(module.image_length) : 0};
    loaded_format = module.record;
    loaded_by_fallback = module.record == nullptr;
    return LOAD_OK;
}

const char* loaded_module_format_name() {
    if (loaded_by_fallback) return fallback_format.c_str();
    return loaded_format != nullptr ? loaded_format->name : "";
}

const char* loaded_module_reader_name() {
    if (loaded_by_fallback) return "libxmp";
    return loaded_format != nullptr ? "wavepick" : "";
}

const std::string& last_load_problem() { return load_problem; }
