// The sample table: the program's one picture of the loaded module. It holds
// no sample data, only where each sample's bytes lie in the open module file
// and how to treat them.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/platform.h"

// The entries the full-screen program's table holds and its list shows, and
// the most a reader of the formats with small sample counts stores.
constexpr int SAMPLE_TABLE_CAPACITY = 99;
// The largest table a load can ask for. The ripper asks for it so that it
// keeps every sample of an IT (whose header counts up to 65,535, while the
// trackers that write them stop at 4,000), an XM (up to 256 instruments of
// several samples each) or a module libxmp reads.
constexpr int LARGEST_SAMPLE_TABLE = 4000;
constexpr uint32_t SAMPLE_BUFFER_SIZE = 65534;  // not 65,536: the largest piece moved at once
constexpr uint32_t DEFAULT_SAMPLE_RATE = 8363;

// One sample. The text fields are zero-terminated; a reader copies its
// format's bytes into them raw and puts the terminator after them.
// Lengths and loop points count bytes whatever the sample's width: a 16-bit
// stereo frame is 4 bytes. The header writers convert them to the unit each
// format uses.
// The record is kept in its natural layout (not packed to the 79 bytes of
// the original) so every field can be read and referenced directly.
struct SampleEntry {
    char file_name[13];     // saved under this name in output_dir, nothing appended
    uint32_t file_offset;   // first data byte, from the start of the module file
    char name[33];          // as the module stores it
    uint32_t length;        // bytes of data at file_offset; 0 is an empty slot
    uint32_t loop_start;    // bytes from the first data byte
    uint32_t loop_end;      // bytes from the first data byte
    uint32_t rate;          // Hz of the middle-C note
    uint8_t volume;         // 0 to 255
    uint8_t looping;        // 1 when the sample loops
    uint8_t is_signed;      // 1: signed 8-bit data (0 is silence); 0: unsigned
    uint8_t packed;         // non-zero (4): delta-coded, decode by a running 8-bit sum first
    uint8_t tagged;         // 1: marked for the mass save
    uint8_t in_card;        // 1 once copied into UltraSound memory
    uint32_t card_address;  // UltraSound address of that copy
    uint8_t sixteen_bit;    // 1: 16-bit values, little-endian; 0: 8-bit
    uint8_t stereo;         // 1: two channels a frame, interleaved, left first; 0: one
    // 1: delta-coded over the whole sample in its own width (each value the
    // difference from the one before, the first from 0), decoded as it is
    // read; unlike `packed`, the sum carries on from one piece to the next.
    uint8_t delta_coded;
    // 1: file_offset counts in the module's decoded image (module_image),
    // which holds the data a reader had to decode; 0: in the module file.
    uint8_t in_image;

    // What today's samplers and editors read besides the fields above; the
    // full-screen program and its six save formats go by `looping` alone.
    // All zero (a forward loop, no sustain loop, no tuning stored) for a
    // format that says no more.
    uint8_t loop_kind;      // a LoopKind: how the loop at loop_start..loop_end plays
    // 1 when the sample has a sustain loop (played while the note is held,
    // the other loop after the key is let go): IT's.
    uint8_t sustain_looping;
    uint8_t sustain_kind;   // a LoopKind
    uint32_t sustain_start; // bytes from the first data byte
    uint32_t sustain_end;   // bytes from the first data byte, the first byte after the loop
    // How the module tunes the sample, as it stores it; `rate` is the
    // middle-C rate worked out from it, rounded to whole hertz.
    uint8_t tuning;         // a TuningKind
    int8_t relative_note;   // TUNING_NOTE: semitones from middle C
    int16_t finetune;       // TUNING_NOTE: 128ths of a semitone (a MOD's eighths × 16)
    uint32_t c5_speed;      // TUNING_C5_SPEED: Hz of middle C
};

enum LoopKind : uint8_t { LOOP_FORWARD = 0, LOOP_PING_PONG = 1, LOOP_BACKWARD = 2 };
enum TuningKind : uint8_t {
    TUNING_NONE = 0,      // `rate` is all there is
    TUNING_NOTE = 1,      // relative_note and finetune from 8,363 Hz
    TUNING_C5_SPEED = 2,  // c5_speed
};

// The table a reader fills: `capacity` entries, reset before the reader
// runs. The reader sets `count` and fills entries 0 to count - 1; a reader
// of a format that can hold more samples than the table notes in `total`
// how many the module holds (0: count of them).
struct ModuleTable {
    SampleEntry* entries = nullptr;
    int capacity = 0;
    uint16_t count = 0;
    uint32_t total = 0;
};

// Bytes a frame of the entry takes: 1, 2 or 4.
inline uint32_t frame_bytes(const SampleEntry& entry) {
    return (entry.sixteen_bit ? 2u : 1u) * (entry.stereo ? 2u : 1u);
}

// The entries, indexed 0 to sample_table_capacity - 1, in one zero-filled
// block on the far heap (null until allocate_tables). Entries 0 to
// sample_count - 1 are in use.
extern SampleEntry* SampleTable;
extern int sample_table_capacity;  // entries of the allocated table
extern uint16_t sample_count;   // 0 to sample_table_capacity
// The samples the loaded module holds: more than sample_count when the
// table had no room for the rest of them.
extern uint32_t module_sample_total;
extern int16_t current_index;   // highlighted entry; update_list clamps it

// The 65,534-byte work buffer on the far heap: a host pointer for the code
// that moves bytes through it, and its real-mode address for DMA transfers.
// No user keeps data in it across a call to another.
extern uint8_t* sample_buffer;
extern FarPtr sample_buffer_address;

// Allocates a table of `capacity` entries (zero-filled; brought into
// SAMPLE_TABLE_CAPACITY to LARGEST_SAMPLE_TABLE) and the buffer on the far
// heap and registers release_tables as an exit action. False, with nothing
// allocated and nothing registered, when either allocation fails.
// sample_count and current_index start at 0.
bool allocate_tables(int capacity = SAMPLE_TABLE_CAPACITY);
// Frees both blocks; harmless when they are not allocated.
void release_tables();

// Prepares the table for a new module: every entry zeroed, current_index 0,
// rate 8363, and the default file names from module_file_name (the first
// six characters of its base name, cut at a '.', then the entry index as two
// digits: SONG.MOD gives SONG00 to SONG99; see default_sample_file_name for
// the indices past 99). sample_count is left alone. Only the first 99
// entries are prepared so; the entries past them stay all zero until
// prepare_sample_entries.
void reset_sample_table();

// Gives the entries below `count` (at most the table's capacity) that the
// last reset did not prepare the rate and default file name a reset gives.
// A reader calls it before it fills entries past the first 99.
void prepare_sample_entries(uint32_t count);

// The loaded module's table, kept while a reader tries a file that it may
// decline, and put back as it was.
struct KeptSampleTable {
    std::vector<SampleEntry> entries;  // the prepared ones
    uint16_t count = 0;
    uint32_t total = 0;
    int16_t index = 0;
    char base[7] = {};
};
KeptSampleTable keep_sample_table();
void restore_sample_table(const KeptSampleTable& kept);

// The default file name of entry `index` for the module in
// module_file_name, as reset_sample_table gives it: the base name and the
// index in at least two digits. The name stays within the eight characters
// of a DOS name: an index of three digits keeps five characters of the base
// name, one of four digits keeps four (MYSONG.XM gives MYSONG99, MYSON100,
// MYSO1000). At most 13 bytes with the terminator.
void default_sample_file_name(int index, char* file_name);
// The default file name the last reset_sample_table gave entry `index`:
// the loaded module's, whatever module_file_name holds since (a load that
// failed leaves the name of the file it tried there).
void loaded_default_file_name(int index, char* file_name);
