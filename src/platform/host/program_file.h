// The program's own file: reading the bytes at its end and replacing them
// without ever leaving a damaged program behind.
#pragma once
#include <cstdint>
#include <string>

// Path of the running executable as the operating system gave it for the
// process when the machine started (not a name looked up on PATH), so that it
// still names the program after its file has been replaced. Empty when it
// cannot be found.
std::string program_file_own_path();
// Makes program_file_own_path give `path` instead, so that a test of the
// start-up works on a stand-in file rather than on the test program itself.
// An empty path gives the running executable again.
void program_file_use_stand_in(const std::string& path);

// Whether the program file at `path` is an installed program, which belongs
// to the system and is never written, whoever runs it (root too): its folder
// is /bin or /sbin, ends in /usr/bin, /usr/sbin, /usr/games, /usr/local/bin,
// /usr/local/sbin or /usr/local/games (also below another root, as in an
// unpacked package or a staged install), or is the folder the build installs
// into. Symbolic links in the path are followed first.
bool program_file_is_installed(const char* path);

// Reads the last `size` bytes of the file at `path` into `tail`. A file shorter
// than `size` gives all of its bytes. Returns the number of bytes read, or -1
// with the reason in `error`.
int32_t program_file_read_tail(const char* path, uint8_t* tail, uint32_t size, std::string& error);

// Decides, on the file's last `size` bytes as they are when the new end is
// written (`got` of them, fewer in a shorter file), whether they are replaced.
using ReplaceTailTest = bool (*)(const uint8_t* old_tail, uint32_t got);

// Gives the file at `path` a new end: the last `size` bytes are replaced by
// `tail` when `replace_when` says so, otherwise `tail` is appended. Writers
// take turns by a lock on the file, and the test sees the file as the writer
// before left it, so two writers at once never both append. The new file is
// written whole beside the old one with the same permission bits, owner and
// group (where the system allows), flushed to the disk and renamed over the
// old one, so a running program keeps running and a crash leaves either the
// old or the new file, whole; new files that killed writers left behind are
// removed. Returns false with the reason in `error`; the old file is then
// untouched. A file that nobody may write, or that this user may not write,
// is not written.
bool program_file_write_tail(const char* path, const uint8_t* tail, uint32_t size, ReplaceTailTest replace_when,
                             std::string& error);
// The same with the choice made beforehand: replace the last `size` bytes,
// or append.
bool program_file_write_tail(const char* path, const uint8_t* tail, uint32_t size, bool replace_last,
                             std::string& error);
