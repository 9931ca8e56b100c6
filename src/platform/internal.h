// What the pieces of the emulated PC tell each other; nothing outside
// src/platform/ includes this.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

class FrontEndDevice;

// Every piece returns to its power-on state (used by machine_start and by
// the headless machine, so each test starts clean).
void memory_reset();
void ports_reset();
void interrupts_reset();
void clock_reset(bool use_virtual);
void service_reset();
void keyboard_reset();
void console_reset();
void vga_reset();
void files_reset();
// Takes a descriptor opened elsewhere in the platform into the file
// services, which close it as they close their own.
int files_adopt_descriptor(int fd);
void exit_actions_reset();

// The VGA decodes the 0xA0000-0xBFFFF window.
uint8_t vga_window_read(uint32_t physical);
void vga_window_write(uint32_t physical, uint8_t value);
// Text memory as the CPU sees it in text mode (32 KB), for the console.
uint8_t* vga_text_memory_for_write();
void vga_note_text_change();
// The console rewrote the whole screen (clear screen).
void vga_note_whole_screen_change();
void vga_set_cursor_cell(uint16_t cell);
// Registers the VGA's ports on the bus (after ports_reset).
void vga_claim_ports();

// The 8259 registers its ports; the service point delivers requests.
void interrupts_claim_ports();
void interrupts_deliver_pending();

// The machine in use.
bool machine_is_headless();
bool machine_is_running();
// True while the machine stops because the process ends (its exit
// handler), not because a test or the program stopped it.
bool machine_is_ending_the_process();
// Said by whatever ends the process (the program's exit, the exit handler)
// just before it stops the machine.
void machine_process_ends();
// A blocking keyboard read found nothing will ever come: a test fails with
// HeadlessInputExhausted, a scripted run ends with status 1.
[[noreturn]] void machine_input_exhausted();
// A line for standard error once the terminal is back (at the machine's stop).
void machine_say_at_exit(const char* line);

// The headless front-end's keys typed for a later time (UINT64_MAX: none),
// and whether any key can still arrive for a blocking read.
uint64_t headless_next_key_time_us();
bool headless_more_keys_may_come();

// The clock's side of the service point.
void clock_service_step();
bool clock_is_virtual();

// True when the program was started from the shell (not from a test).
bool machine_is_running_from_command_line();

void directory_search_reset();
void machine_mark_started_by_test();

// The machine's host side (host/): the terminal front-end, and the sound
// cards that play through the audio output. The program installs it in
// main (install_host_machine), or a side without them
// (install_machine_without_host).
struct MachineHost {
    std::unique_ptr<FrontEndDevice> (*make_terminal_front_end)();
    std::unique_ptr<FrontEndDevice> (*make_window_front_end)();
    // False with the reason in `error` when the capture cannot be written.
    bool (*start_sound_cards)(const MachineOptions& options, std::string& error);
    // False with the reason when the capture is incomplete.
    bool (*stop_sound_cards)(std::string& problem);
};
void machine_set_host(const MachineHost* host);

// Service points run so far: a poller tells a tight loop from one that works.
uint64_t service_point_count();
