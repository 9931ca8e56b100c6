// Feeds any bytes to load_module as a module file, held in memory, and
// checks what the load leaves in the sample table; saves every sample into
// a folder held in memory (a save either writes the sample's file whole or
// refuses); then decodes the same bytes as IT compressed sample data, 8- and
// 16-bit, 2.14 or 2.15, and checks the decoder's result; and reads the same
// bytes as an answer of libxmp's helper process, which must be refused or
// taken whole (encoded again it gives the very same bytes). The modules only
// libxmp reads go through the helper process as the program reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "modules/user_reports.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/dos/memory_file.h"
#include "platform/host/host_machine.h"
#include "ui/sample_saving.h"
#include "ui/screen_reports.h"

// The target's own checks are no part of what it explores: out of the
// fuzzer's coverage, which would count their every comparison.
#define WITHOUT_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

// What saving reports goes where the ripper's reports go: to a text of
// its own, not through the status line's drawing on every save.
std::string save_report;

void collect_status(const char* text, uint8_t new_message) {
    if (new_message) save_report.clear();
    save_report += text;
}

void start_once() {
    static const bool started = [] {
        headless_start();
        set_status_sink(collect_status);
        if (!allocate_tables()) std::abort();
        std::snprintf(module_file_name, sizeof module_file_name, "%s", "FUZZ.MOD");
        return true;
    }();
    (void)started;
}

// Enough frames for two 8-bit blocks and three 16-bit ones. Every frame
// takes at least one bit of the input, so a short input is decoded into as
// many frames as its bits could give, and no more: the same result, without
// writing and checking a whole block of silence for each input.
constexpr uint32_t DECODED_FRAMES = 0x9000;

uint32_t frames_for(size_t size) {
    const uint64_t most = uint64_t(size) * 8 + 8;
    return most < DECODED_FRAMES ? uint32_t(most) : DECODED_FRAMES;
}

WITHOUT_COVERAGE void check_decode(const DecodeResult& r, size_t size, uint32_t wanted, const char* what) {
    const bool broken = r.frames > wanted || r.bytes_read > size ||
                        (r.status == DECODE_COMPLETE) != (r.frames == wanted);
    if (broken) {
        std::fprintf(stderr, "%s: %u frames of %u, %zu bytes read of %zu, status %u\n", what, r.frames, wanted,
                     r.bytes_read, size, r.status);
        std::abort();
    }
}

// The frames after the decoded ones are silence: compared in one call, not
// frame by frame under the fuzzer's instrumentation.
template <typename Sample>
WITHOUT_COVERAGE void check_silence_after(const std::vector<Sample>& out, uint32_t frames, uint32_t wanted) {
    static const std::vector<Sample> silence(DECODED_FRAMES);
    if (std::memcmp(out.data() + frames, silence.data(), (wanted - frames) * sizeof(Sample)) != 0) std::abort();
}

void decode_as_it_samples(const uint8_t* data, size_t size) {
    static std::vector<int8_t> out8(DECODED_FRAMES);
    static std::vector<int16_t> out16(DECODED_FRAMES);
    const uint32_t wanted = frames_for(size);
    // One of the two versions an input, picked by its first byte: each
    // version is still tried on inputs of every kind.
    const bool it215 = size > 0 && (data[0] & 1) != 0;
    std::memset(out8.data(), 0x55, wanted * sizeof(int8_t));
    DecodeResult r = it_decompress8(data, size, out8.data(), wanted, it215);
    check_decode(r, size, wanted, "it_decompress8");
    check_silence_after(out8, r.frames, wanted);
    std::fill(out16.begin(), out16.begin() + wanted, int16_t(0x5555));
    r = it_decompress16(data, size, out16.data(), wanted, it215);
    check_decode(r, size, wanted, "it_decompress16");
    check_silence_after(out16, r.frames, wanted);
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

// Samples are saved into a folder held in memory (files.h): saving runs as
// it does into a folder on the disk, without a system call to the disk.
constexpr const char* SAVE_FOLDER = "fuzz-saves";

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
    static const bool held = [] {
        dos_hold_memory_folder(SAVE_FOLDER);
        return true;
    }();
    (void)held;
    std::snprintf(output_dir, sizeof output_dir, "%s/", SAVE_FOLDER);
    save_format = uint8_t(format % SAVE_FORMAT_COUNT);
    signed_output = uint8_t(format / SAVE_FORMAT_COUNT % 2);
    for (uint16_t i = 0; i < sample_count; ++i) {
        const SampleEntry& entry = SampleTable[i];
        if (save_sample(i) != 0) continue;
        SampleEntry named = entry;
        saved_file_name(i, named.file_name);
        char path[SAMPLE_PATH_SIZE];
        sample_file_path(named, path);
        if (dos_memory_file_length(path) != int64_t(saved_file_bytes(entry, save_format)))
            fail("sample " + std::to_string(i) + " was not written whole");
    }
    dos_clear_memory_folder(SAVE_FOLDER);
}

}  // namespace

// libFuzzer's main calls this first: the program's wiring, as its own main
// does it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    install_screen_reports();
    install_host_machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_once();
    static RefilledMemoryFile input;
    const FileHandle file = dos_refill_memory_file(input, data, uint32_t(size));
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
