// Feeds any bytes to the ripper as an archive's member: the bytes become
// the one member of a tar, a zip, a gzip file or a gzip'd tar built here in
// memory (or are the archive themselves), the last byte picking which, and
// the ripper rips that archive as a path of its command line: its walk, the
// first bytes' test, the member held in memory, the load and the saves (into
// a folder held in memory). Every table it loads keeps its invariants.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/save_settings.h"
#include "fixtures/table_invariants.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"
#include "modules/user_reports.h"
#include "platform/dos/files.h"
#include "platform/headless.h"
#include "platform/machine.h"
#include "rip/name_registry.h"
#include "rip/unit_ripper.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* SAVE_FOLDER = "fuzz-archive-saves";

void start_once() {
    static const bool started = [] {
        headless_start();
        if (!allocate_tables()) std::abort();
        dos_hold_memory_folder(SAVE_FOLDER);
        return true;
    }();
    (void)started;
}

uint32_t crc32_of(const uint8_t* bytes, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> made{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void put16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

const std::string MEMBER = "FUZZ.MOD";

// A ustar archive of one member and its two blocks of zeros at the end.
Bytes tar_of(const uint8_t* bytes, size_t size) {
    Bytes header(512, 0);
    std::memcpy(header.data(), MEMBER.data(), MEMBER.size());
    std::snprintf(reinterpret_cast<char*>(&header[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&header[108]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&header[116]), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(&header[124]), 12, "%011zo", size);
    std::snprintf(reinterpret_cast<char*>(&header[136]), 12, "%011o", 0);
    header[156] = '0';
    std::memcpy(&header[257], "ustar\0" "00", 8);
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (uint8_t b : header) sum += b;
    std::snprintf(reinterpret_cast<char*>(&header[148]), 8, "%06o", sum);
    Bytes out = header;
    out.insert(out.end(), bytes, bytes + size);
    out.resize(out.size() + (512 - size % 512) % 512 + 1024, 0);
    return out;
}

// A zip of one stored member, with its central directory.
Bytes zip_of(const uint8_t* bytes, size_t size) {
    const uint32_t crc = crc32_of(bytes, size);
    Bytes out;
    put32(out, 0x04034b50);
    put16(out, 10);  // version needed
    put16(out, 0);   // flags
    put16(out, 0);   // stored
    put32(out, 0);   // time and date
    put32(out, crc);
    put32(out, uint32_t(size));
    put32(out, uint32_t(size));
    put16(out, uint32_t(MEMBER.size()));
    put16(out, 0);
    out.insert(out.end(), MEMBER.begin(), MEMBER.end());
    out.insert(out.end(), bytes, bytes + size);
    const uint32_t directory = uint32_t(out.size());
    put32(out, 0x02014b50);
    put16(out, 20);
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put32(out, 0);
    put32(out, crc);
    put32(out, uint32_t(size));
    put32(out, uint32_t(size));
    put16(out, uint32_t(MEMBER.size()));
    put16(out, 0);  // extra
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, 0);  // the local header's offset
    out.insert(out.end(), MEMBER.begin(), MEMBER.end());
    const uint32_t directory_size = uint32_t(out.size()) - directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0);
    return out;
}

// A gzip file whose deflate stream is stored blocks.
Bytes gzip_of(const Bytes& bytes) {
    Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    size_t at = 0;
    do {
        const size_t count = bytes.size() - at < 65535 ? bytes.size() - at : 65535;
        out.push_back(at + count == bytes.size() ? 1 : 0);
        put16(out, uint32_t(count));
        put16(out, uint32_t(~count & 0xFFFF));
        out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + count));
        at += count;
    } while (at < bytes.size());
    put32(out, crc32_of(bytes.data(), bytes.size()));
    put32(out, uint32_t(bytes.size()));
    return out;
}

Bytes archive_of(const uint8_t* data, size_t size) {
    const uint8_t kind = size > 0 ? data[size - 1] % 5 : 0;
    switch (kind) {
        case 0: return tar_of(data, size);
        case 1: return zip_of(data, size);
        case 2: return gzip_of(Bytes(data, data + size));
        case 3: return gzip_of(tar_of(data, size));
        default: return Bytes(data, data + size);  // the bytes as the archive itself
    }
}

}  // namespace

// libFuzzer's main calls this first: the ripper's wiring, as its own main
// does it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_report_screen(&NO_SCREEN_REPORTS);
    install_machine_without_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_once();
    // The archive lies in a file held in memory, named by its descriptor.
    const Bytes archive = archive_of(data, size);
    const int fd = ::memfd_create("fuzz-archive", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, archive.data(), archive.size()) != ssize_t(archive.size())) std::abort();

    RipOptions options;
    options.output_folder = SAVE_FOLDER;
    options.format = uint8_t(size > 1 ? data[size - 2] % SAVE_FORMAT_COUNT : SAVE_RAW);
    save_format = options.format;
    signed_output = effective_signed_output(options);
    NameRegistry registry(options);
    registry.note_new_output_folder();
    RunLink link;
    link.decide = [&](const ModulePlan& plan, bool) {
        // Every loaded table keeps its invariants before its samples are saved.
        const std::string violation = table_invariant_violation();
        if (!violation.empty()) {
            std::fprintf(stderr, "sample table: %s\n", violation.c_str());
            std::abort();
        }
        return registry.decide(plan);
    };
    link.report = [](UnitReport&&) {};
    ModulePath unit;
    unit.path = "/proc/self/fd/" + std::to_string(fd);
    unit.named = true;
    begin_ripping_status();
    rip_unit(options, unit, link);
    end_ripping_status();

    if (module_file != NO_FILE) dos_close(module_file);
    module_file = NO_FILE;
    ::close(fd);
    dos_clear_memory_folder(SAVE_FOLDER);
    headless_clear_line_output();
    return 0;
}
