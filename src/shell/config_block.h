// The program's settings, kept in a 144-byte block at the very end of its own
// program file and asked for on the console when there is none.
#pragma once
#include <cstdint>

constexpr uint32_t CONFIG_BLOCK_SIZE = 144;
constexpr uint32_t CONFIG_DIRECTORY_SIZE = 130;
constexpr uint32_t CONFIG_DIRECTORY_LONGEST = 127;

// The block as a record; config_block_from_bytes and config_block_to_bytes
// give the byte layout of the file (little-endian port at offset 9).
struct ConfigBlock {
    char marker[8] = {};  // "Config:" and NUL
    uint8_t device = 0;   // an OutputDevice
    uint16_t port = 0;    // the selected card's base port
    uint8_t irq = 0;      // Sound Blaster interrupt line
    uint8_t dma = 0;      // Sound Blaster 8-bit DMA channel
    uint8_t load_all = 0;
    char directory[CONFIG_DIRECTORY_SIZE] = {};  // as typed; empty: the start directory
};

ConfigBlock config_block_from_bytes(const uint8_t* bytes);
void config_block_to_bytes(const ConfigBlock& block, uint8_t* bytes);
bool config_block_valid(const ConfigBlock& block);

// Asks the questions on the console and fills the block with the answers;
// fields the answers do not touch keep what the block held. False when the
// input ended before the questions were answered.
bool config_dialogue(ConfigBlock& block);

// Puts the block's settings into the program state. A device number above 2
// prints "Error in configuration block." and ends the program with status 1.
void apply_config(const ConfigBlock& block);

// Reads the block from the user's own settings file (user_settings_path), or
// else from the end of the program file at `path`; runs the dialogue when
// neither holds one or when `reconfigure` is 1; stores the answers where the
// block came from (the program file for a first configuration), in the
// user's file when the program is an installed one (program_file_is_installed)
// or its file cannot take them; and applies the settings.
void read_config(const char* path, uint8_t reconfigure);

// Start-up's completion of output_dir: an empty one becomes the start
// directory; then it is made to end in the path separator.
void fill_empty_output_dir(const char* start_dir);
void end_output_dir_with_separator();
