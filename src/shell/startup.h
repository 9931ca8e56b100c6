// The program's entry, start-up and shut-down.
#pragma once
#include <cstdint>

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

// Examines the option words after the program name, left to right.
void apply_options(int argc, char** argv);

// Exit actions.
void restore_start_dir();
void restore_screen();

// Start-up steps of their own.
void remember_start_dir();
void save_text_mode();
