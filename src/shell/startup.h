// The program's entry, start-up and shut-down.
#pragma once
#include <cstdint>
#include <string>

// The working directory at start, restored at exit. Host paths run longer
// than the 127 characters of a DOS path, so the whole path is kept.
constexpr uint32_t START_DIR_SIZE = 4096;
extern char start_dir[START_DIR_SIZE];

// The text mode in force at start, restored at exit.
extern uint16_t saved_text_mode;

// The program's main operation: receives the command-line words (platform
// options already taken out) and returns the exit status.
int wavepick_main(int argc, char** argv);

// The usage text; ends the program with exit status 1.
[[noreturn]] void print_usage();

// The module named on the command line, opened before the file selector
// is shown (a folder: where the selector starts); empty when none was
// named. Only the first such word counts.
extern std::string command_line_module;

// Whether a command-line word names a file or folder rather than being an
// option: a word that does not begin with "/", or one that does and names a
// file or folder that is there, or holds a further "/" (a path, even a
// mistyped one).
bool names_a_file(const char* word);

// Examines the words after the program name, left to right: the options,
// and the module to open (command_line_module).
void apply_options(int argc, char** argv);

// Exit actions.
void restore_start_dir();
void restore_screen();

// Start-up steps of their own.
void remember_start_dir();
void save_text_mode();
