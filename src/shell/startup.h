// The program's entry, start-up and shut-down.
#pragma once

// The program's main operation: receives the command-line words (platform
// options already taken out) and returns the exit status.
int wavepick_main(int argc, char** argv);

// The usage text; ends the program with exit status 1.
[[noreturn]] void print_usage();

// Examines the option words after the program name, left to right.
void apply_options(int argc, char** argv);
