// The emulated PC as a whole: start it with the platform options, stop it.
#pragma once
#include <cstdint>
#include <string>

enum class FrontEnd { terminal, window, headless };

struct MachineOptions {
    FrontEnd front_end = FrontEnd::terminal;
    bool audio = true;
    std::string audio_capture;   // WAV file of everything the cards output
    bool gus = true;
    uint16_t gus_port = 0x240;
    uint32_t gus_kb = 1024;
    bool sb = true;
    uint16_t sb_port = 0x220;
    uint8_t sb_irq = 7;
    uint8_t sb_dma = 1;
    bool virtual_clock = false;
};

// Takes the platform's own words (those beginning with "--") out of argv,
// filling options. Returns false with a message in `error` for a bad one.
// "--help" sets show_help.
bool machine_parse_options(int& argc, char** argv, MachineOptions& options, bool& show_help,
                           std::string& error);
const char* machine_options_help();

// Every program says in main what the machine stands on, before it starts
// it: the real machine's side (install_host_machine in
// platform/host/host_machine.h), or none. machine_start stops the program
// with a message when neither was installed.
// Without the host side (the batch ripper) the machine is headless and has
// no sound cards, whatever the options say.
void install_machine_without_host();
void machine_start(const MachineOptions& options);
void machine_stop();  // the platform's teardown; safe to call twice
const MachineOptions& machine_options();

// Path of the running executable, as the operating system gives it.
std::string machine_program_path();
