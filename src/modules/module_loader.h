// Opening a module, recognising its format and handing it to its reader,
// plus the small services the readers share.
#pragma once
#include <cstdint>
#include <string>

#include "modules/sample_table.h"
#include "platform/platform.h"

// The module to load, written by the file selector. It holds a whole host
// file name (long names, spaces, UTF-8), relative to the current directory
// or absolute; 256 bytes, zero-terminated.
constexpr uint32_t MODULE_FILE_NAME_SIZE = 256;
extern char module_file_name[MODULE_FILE_NAME_SIZE];

// The open module file after a successful load (NO_FILE before the first).
// Its position is wherever the reader stopped: seek before reading.
extern FileHandle module_file;

// The decoded image of the loaded module: a file held in memory with the
// sample data a reader had to decode (compressed, ADPCM or libxmp's), which
// the entries in_image point into. NO_FILE when the module needs none. The
// loader owns it: a successful load replaces it, and release_module_image
// closes it.
extern FileHandle module_image;
void release_module_image();

// The bytes of the place an entry's data lies in (the module file or its
// image), as the load found them: the image never changes, and a module
// file that changes afterwards is caught by the reads of its data. -1 when
// the length cannot be read.
int64_t loaded_length_of(const SampleEntry& entry);
int64_t loaded_file_length();   // of module_file
int64_t loaded_image_length();  // of module_image; -1 without one

constexpr uint16_t LOAD_OK = 0;
constexpr uint16_t LOAD_CANNOT_OPEN = 1;     // "Error opening file"
constexpr uint16_t LOAD_NOT_SUPPORTED = 2;   // "File format is not supported"
// The file is larger than the 32-bit offsets of the sample table reach.
constexpr uint16_t LOAD_TOO_LARGE = 3;
constexpr uint64_t MODULE_SIZE_LIMIT = 0xFFFFFFFF;  // bytes, 4 GiB less one
// The fallback (libxmp) reads the whole file into memory: files larger than
// this are not offered to it. A larger file without the signature of a
// format of our own readers is no module the program can read.
constexpr uint64_t FALLBACK_SIZE_LIMIT = 64ull << 20;
// libxmp, asked because no reader of ours took the file, failed on it
// itself: it crashed (fallback_crash_signal in xmp_fallback.h says how),
// took longer than LIBRARY_TIME_LIMIT_SECONDS, or ran out of memory.
constexpr uint16_t LOAD_LIBRARY_CRASHED = 4;
constexpr uint16_t LOAD_LIBRARY_TIMED_OUT = 5;
constexpr uint16_t LOAD_LIBRARY_OUT_OF_MEMORY = 6;

// Opens module_file_name, recognises the format and fills the sample table.
// 0: loaded; module_file is the new file (closing the one it replaces is the
// caller's task). 1 to 6: nothing of the previous module changes; on 2
// to 6 the new file is closed again. On 1 the file services hold the
// reason. Needs allocate_tables first (1 without it).
uint16_t load_module();
// The same on a file that is open already (a file held in memory, for one),
// which the load then owns: on 0 it is module_file, otherwise it is closed.
// module_file_name is left as it is, for the default sample file names.
uint16_t load_module_from(FileHandle file);

struct ModuleFormatRecord;

// A module as reading found it.
struct LoadedModule {
    // The table the readers filled: entries 0 to count - 1 are the module's.
    SampleEntry* entries = nullptr;
    uint16_t count = 0;
    // The samples the module holds: more than count when the table had no
    // room for the rest of them.
    uint32_t total = 0;
    // The places its samples' bytes lie in: the module file (the reader's
    // to close) and its decoded image (NO_FILE when the module needs none;
    // the reader's to close too), with their lengths as the read found them
    // (-1 for no image).
    FileHandle file = NO_FILE;
    FileHandle image = NO_FILE;
    int64_t file_length = -1;
    int64_t image_length = -1;
    // As loaded_module_format_name and loaded_module_reader_name give them.
    std::string format;
    const char* reader = "";
    const ModuleFormatRecord* record = nullptr;  // nullptr for libxmp's

    FileHandle source_of(const SampleEntry& entry) const { return entry.in_image ? image : file; }
    int64_t length_of(const SampleEntry& entry) const { return entry.in_image ? image_length : file_length; }
};

// What a read gave: the module, or why there is none.
struct ModuleRead {
    uint16_t code = LOAD_OK;  // a LOAD_ code
    LoadedModule module;      // LOAD_OK
    // LOAD_CANNOT_OPEN: the file services' reason.
    int error = 0;
    std::string error_text;
    // LOAD_NOT_SUPPORTED: why a file that looks like a module all the same
    // read as none (as last_load_problem); "" for one that looks like none.
    std::string problem;
    // LOAD_LIBRARY_CRASHED: the signal that ended libxmp's helper (0 when it
    // exited without an answer).
    int crash_signal = 0;
};

// Reads the module in `file`, which the read then owns: on LOAD_OK it is
// the module's, otherwise it is closed. Nothing of the program's loaded
// module changes but the sample table, which the readers fill (it is left
// as it was when the read fails), and module_sample_total. The default
// sample file names come from module_file_name. Needs allocate_tables
// first (LOAD_CANNOT_OPEN without it).
ModuleRead read_module(FileHandle file);
// The same on the file of that name, opened for reading.
ModuleRead read_module_file(const char* path);

// The name of the format the last successful load read ("MOD", "S3M",
// "S3M variant", "STM", "669", "MTM", "AMF", "DMF", "DSM", "MED", "ULT",
// "FAR", "PSM", "OKT", "XM", "IT", or for a module libxmp read the format's
// own name as libxmp gives it), or "" before the first; for listings.
const char* loaded_module_format_name();
// Why the last load that gave LOAD_NOT_SUPPORTED read no module from a file
// that looks like one all the same (libxmp's format test takes it for a
// module it then cannot read: a damaged or cut module); "" for a file that
// looks like no module at all.
const std::string& last_load_problem();

// Which reader read it: "wavepick" for the program's own readers, "libxmp"
// for the fallback; "" before the first load.
const char* loaded_module_reader_name();

// Reader services. They work on the file being loaded (module_file once the
// load succeeds) at a position of their own: reads past the end of the file
// deliver zeros and move the position on as if the bytes were there.
uint32_t read_be32();  // the next 4 bytes, first byte most significant
// file_offset of the table's entries 0 to count - 1: the data lies back to
// back at the very end of the file, in table order.
void offsets_from_end(ModuleTable& table);
// Searches forward from the position for the 4 bytes of `tag`, the file's
// last byte excepted. True with the position right after the tag.
bool find_tag(const char* tag);
// A volume of the 0 to 64 scale to the table's 0 to 255.
uint8_t scale_volume64(uint8_t volume);
