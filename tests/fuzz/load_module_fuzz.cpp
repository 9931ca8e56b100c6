// Feeds any bytes to load_module as a module file, held in memory, and
// checks what the load leaves in the sample table; saves every sample into
// a folder of its own (a save either writes the sample's file whole or
// refuses, and never leaves a temporary file behind); then decodes the same
// bytes as IT compressed sample data, 8- and 16-bit, 2.14 and 2.15, and
// checks the decoder's result; and reads the same bytes as an answer of
// libxmp's helper process, which must be refused or taken whole (encoded
// again it gives the very same bytes). The modules only libxmp reads go
// through the helper process as the program reads them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export/sample_headers.h"
#include "export/save_sample.h"
#include "export/save_settings.h"
#include "fixtures/table_invariants.h"
#include "modules/fallback_reply.h"
#include "modules/module_loader.h"
#include "modules/sample_decoding.h"
#include "modules/sample_table.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/dos/memory_file.h"

namespace {

void start_once() {
    static const bool started = [] {
        headless_start();
        if (!allocate_tables()) std::abort();
        std::snprintf(module_file_name, sizeof module_file_name, "%s", "FUZZ.MOD");
        return true;
    }();
    (void)started;
}

// Enough frames for two 8-bit blocks and three 16-bit ones.
constexpr uint32_t DECODED_FRAMES = 0x9000;

void check_decode(const DecodeResult& r, size_t size, const char* what) {
    const bool broken = r.frames > DECODED_FRAMES || r.bytes_read > size ||
                        (r.status == DECODE_COMPLETE) != (r.frames == DECODED_FRAMES);
    if (broken) {
        std::fprintf(stderr, "%s: %u frames, %zu bytes read of %zu, status %u\n", what, r.frames, r.bytes_read, size,
                     r.status);
        std::abort();
    }
}

template <typename Sample>
void check_silence_after(const std::vector<Sample>& out, uint32_t frames) {
    for (size_t i = frames; i < out.size(); ++i)
        if (out[i] != 0) std::abort();
}

void decode_as_it_samples(const uint8_t* data, size_t size) {
    static std::vector<int8_t> out8(DECODED_FRAMES);
    static std::vector<int16_t> out16(DECODED_FRAMES);
    for (bool it215 : {false, true}) {
        std::fill(out8.begin(), out8.end(), int8_t(0x55));
        DecodeResult r = it_decompress8(data, size, out8.data(), DECODED_FRAMES, it215);
        check_decode(r, size, "it_decompress8");
        check_silence_after(out8, r.frames);
        std::fill(out16.begin(), out16.end(), int16_t(0x5555));
        r = it_decompress16(data, size, out16.data(), DECODED_FRAMES, it215);
        check_decode(r, size, "it_decompress16");
        check_silence_after(out16, r.frames);
    }
}

void decode_as_helper_answer(const uint8_t* data, size_t size) {
    uint16_t result = 0;
    FallbackModule module;
    if (!decode_fallback_reply(data, size, result, module)) {
        if (!module.samples.empty() || !module.title.empty()) std::abort();
        return;
    }
    std::vector<uint8_t> again;
    encode_fallback_reply(result, module, again);
    if (again.size() != size || (size > 0 && std::memcmp(again.data(), data, size) != 0)) {
        std::fprintf(stderr, "a helper's answer decoded to something else\n");
        std::abort();
    }
}

// The folder lives in a plain buffer, so that the clean-up at exit finds
// it whatever order the static strings go in.
char save_folder_path[256];

const std::string& save_folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "wavepick-fuzz-save-XXXXXX").string();
        if (pattern.size() >= sizeof save_folder_path || ::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::snprintf(save_folder_path, sizeof save_folder_path, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(save_folder_path, ignored);
        });
        return pattern;
    }();
    return folder;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "save: %s\n", what.c_str());
    std::abort();
}

// What a whole saved file holds: the header the sample needs in the
// format, its data, and the VOC format's terminator (inputs stay far below
// the 16 MB of one VOC block).
uint64_t saved_file_bytes(const SampleEntry& entry, uint8_t format) {
    return uint64_t(header_bytes(entry, format)) + entry.length + (format == SAVE_VOC ? 1 : 0);
}

// Saves every sample of the loaded module in the format the input picks.
void save_every_sample(uint8_t format) {
    const std::string& folder = save_folder();
    std::snprintf(output_dir, sizeof output_dir, "%s/", folder.c_str());
    save_format = uint8_t(format % SAVE_FORMAT_COUNT);
    signed_output = uint8_t(format / SAVE_FORMAT_COUNT % 2);
    for (uint16_t i = 0; i < sample_count; ++i) {
        const SampleEntry& entry = SampleTable[i];
        char path[SAMPLE_PATH_SIZE];
        sample_file_path(entry, path);
        const uint16_t result = save_sample(i);
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            if (dos_is_temporary_name(file.path().filename().c_str())) fail("a temporary file was left");
        }
        if (result == 0) {
            const uint64_t size = std::filesystem::file_size(path, error);
            if (error || size != saved_file_bytes(entry, save_format))
                fail("sample " + std::to_string(i) + " was not written whole");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directory(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_once();
    const FileHandle file = dos_open_memory(data, uint32_t(size));
    if (file == NO_FILE) std::abort();
    const FileHandle previous = module_file;
    const uint16_t result = load_module_from(file);
    if (result == LOAD_OK && previous != NO_FILE) dos_close(previous);
    if (result > LOAD_LIBRARY_OUT_OF_MEMORY) {
        std::fprintf(stderr, "load_module gave %u\n", result);
        std::abort();
    }
    const std::string violation = table_invariant_violation();
    if (!violation.empty()) {
        std::fprintf(stderr, "sample table: %s\n", violation.c_str());
        std::abort();
    }
    if (result == LOAD_OK) save_every_sample(size > 0 ? data[size - 1] : 0);
    headless_clear_line_output();  // the OKT notice would pile up
    decode_as_it_samples(data, size);
    decode_as_helper_answer(data, size);
    return 0;
}
