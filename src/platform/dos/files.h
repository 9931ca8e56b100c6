// The MS-DOS file and directory services, on top of POSIX.
#pragma once
#include <cstdint>
#include <string>

using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

FileHandle dos_open_read(const char* path);    // binary read
// No open for writing follows a symbolic link: a link under the name fails
// (ELOOP) instead of leading the bytes elsewhere.
FileHandle dos_create(const char* path);       // create or truncate, binary write
FileHandle dos_open_append(const char* path);  // write at the end (created if missing)
// Read and write return the byte count moved, or -1 on error.
int32_t dos_read(FileHandle file, void* buffer, uint32_t count);
int32_t dos_write(FileHandle file, const void* buffer, uint32_t count);
enum SeekOrigin : uint8_t { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
// Positions and lengths are 64 bits wide, as the host gives them.
int64_t dos_seek(FileHandle file, int64_t offset, SeekOrigin origin);  // new position or -1
int64_t dos_tell(FileHandle file);
int64_t dos_file_length(FileHandle file);
int dos_close(FileHandle file);  // 0 on success
// Which file a handle opened by name is (its device and inode as the open
// found them); false for other handles.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
bool dos_file_identity(FileHandle file, FileIdentity& identity);
// The file's length as its open found it; dos_file_length for a handle that
// was not opened by name.
int64_t dos_length_at_open(FileHandle file);
// A number that tells this open of a handle from every other open of the
// process (a closed handle's number comes back with a later open); 0 for
// a handle that is not open.
uint64_t dos_open_serial(FileHandle file);
int dos_remove(const char* path);  // 0 on success
// The reason of the last failed call, as a short text ("No space left on device"),
// and as the host's error number (errno), for callers that sort failures.
const char* dos_last_error_text();
int dos_last_error_number();

// A file that appears under its name only whole. The bytes go into a new
// temporary file in the same folder (named TEMPORARY_FILE_PREFIX, six
// letters or digits, TEMPORARY_FILE_SUFFIX), which dos_finish_whole renames
// onto `path`: whatever ends the process before, even SIGKILL, the name
// keeps what it had. A symbolic link under the name is replaced, never
// followed. A folder under the name fails (EISDIR); so does any existing
// name when `existing` is keep (EEXIST, also for one that appears while the
// bytes are written). A device or a named pipe under the name cannot be
// replaced by a file: it is written directly. The first whole file of a
// process in a folder removes the temporary files that earlier processes
// left there (a temporary file in use is locked and stays).
enum class ExistingFile : uint8_t { replace, keep };
constexpr const char* TEMPORARY_FILE_PREFIX = ".wavepick-";
constexpr const char* TEMPORARY_FILE_SUFFIX = ".tmp";
FileHandle dos_create_whole(const char* path, ExistingFile existing = ExistingFile::replace);
// True for a bare file name of the temporary files' pattern.
bool dos_is_temporary_name(const char* name);
// A folder this process has just made holds no files of earlier processes,
// nor any name this process has not given: its whole files need not look
// for either.
void dos_note_new_folder(const char* folder);
// Closes the file and puts it under its name. 0 on success, with the bytes
// the file holds in *size when size is given (0 for a device); on failure
// the temporary file is removed and the name keeps what it had.
int dos_finish_whole(FileHandle file, uint64_t* size = nullptr);
// Closes the file and removes the temporary file (dos_close does the same).
// True when the bytes written are gone; false when they went straight into
// a device, which keeps them.
bool dos_discard_whole(FileHandle file);

// A folder held open for the whole files made in it: `base` is opened as
// given (a link there is followed), then each name of `below` (a relative
// path, '/' between names) in the one before it, without following a link,
// and made when it is missing. While it is held, a whole file whose path is
// base/below/NAME is made, checked and renamed through the folder's
// descriptor, never by resolving the path again: a name of the path that
// is swapped for a link meanwhile leads nowhere else. False with the
// reason in `problem` ("out/song_mod is a symbolic link", "cannot make the
// folder ...") when a name below the base is a link, is no folder or cannot
// be made. A folder made by the last name counts as made by this process
// (dos_note_new_folder). Holding a held folder again does nothing.
bool dos_hold_folder(const std::string& base, const std::string& below, std::string& problem);
// Closes the folder held under base/below (as one path); the whole files
// made in it must be finished or discarded first.
void dos_release_folder(const std::string& folder);

// A folder held in memory: whole files whose path lies directly in
// `folder` (a path that need not exist) are files held in memory, and a
// finished one is kept under its name there, replacing one of that name
// (or failing with EEXIST when `existing` is keep), until the folder is
// cleared. Nothing of it reaches the disk: for a caller that wants what
// saving makes, not a file (the fuzz target checks every save so).
void dos_hold_memory_folder(const char* folder);
// The length of the file kept in a memory folder under `path`; -1 when
// there is none.
int64_t dos_memory_file_length(const char* path);
// Forgets every file of the memory folder; it stays held.
void dos_clear_memory_folder(const char* folder);

// Directory services.
bool dos_get_current_dir(char* buffer, uint32_t size);  // false when it does not fit
int dos_change_dir(const char* path);                   // 0 on success

constexpr uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;
constexpr uint8_t DOS_ATTR_ALL = 0x37;

// One entry of a directory search. Host names are returned whole.
struct FindData {
    char name[256] = {};
    uint8_t attributes = 0;
    uint32_t size = 0;
    int search = -1;  // the platform's search slot
};
// Patterns use DOS wildcards ('*', '?', "*.*" matches every name),
// case-insensitively. "." and ".." come first, then names in
// case-insensitive order. Entries with the directory, hidden or system
// attribute are found only when the mask asks for them. 0 = found.
int dos_find_first(const char* pattern, uint8_t attribute_mask, FindData* data);
int dos_find_next(FindData* data);
void dos_find_close(FindData* data);  // frees the slot early; harmless twice

bool dos_wildcard_match(const char* pattern, const char* name);
