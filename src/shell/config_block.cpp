#include "shell/config_block.h"

#include <cstring>
#include <string>

#include "export/save_settings.h"
#include "platform/platform.h"
#include "shell/config_answers.h"
#include "sound/sb_driver.h"
#include "sound/sound_state.h"
#include "ui/read_line.h"
#include "ui/screen.h"

namespace {

constexpr char CONFIG_MARKER[] = "Config:";
constexpr char PATH_SEPARATOR = '/';

// Offsets of the fields in the stored block.
constexpr int MARKER_AT = 0;
constexpr int DEVICE_AT = 8;
constexpr int PORT_AT = 9;
constexpr int IRQ_AT = 11;
constexpr int DMA_AT = 12;
constexpr int LOAD_ALL_AT = 13;
constexpr int DIRECTORY_AT = 14;

// The number questions take a line of at most five characters and read only
// its first four.
constexpr uint8_t NUMBER_LINE_SIZE = 6;
constexpr size_t NUMBER_CHARACTERS_READ = 4;

// The device is one key, which a terminal user often follows with Enter as
// after every other answer, and so does a pipe of answers one a line. That
// Enter belongs to the key: left in the input it would answer the next
// question before the user could. It is dropped once the next question is
// on the screen (reading it earlier would wait before asking); any other key
// stays for that question.
bool enter_follows_key = false;

void drop_enter_after_key() {
    if (!enter_follows_key) return;
    enter_follows_key = false;
    int key = console_getch();
    if (key != '\r') console_ungetch(key);
}

// Reads the answer to a number question, cut to its first four characters.
std::string read_number_answer() {
    uint8_t line[NUMBER_LINE_SIZE + 2] = {};
    line[READ_LINE_SIZE] = NUMBER_LINE_SIZE;
    console_flush();
    drop_enter_after_key();
    read_line(line);
    std::string answer(reinterpret_cast<const char*>(line + READ_LINE_TEXT));
    if (answer.size() > NUMBER_CHARACTERS_READ) answer.resize(NUMBER_CHARACTERS_READ);
    return answer;
}

// What Enter alone answers: the value stored for the same card when the card
// can have it, else the card's factory setting. The settings of another card
// say nothing about this one (a Sound Blaster's 220 is no UltraSound port).
constexpr uint16_t GUS_FACTORY_PORT = 0x240;
constexpr uint16_t SB_FACTORY_PORT = 0x220;
constexpr uint8_t SB_FACTORY_IRQ = 7;
constexpr uint8_t SB_FACTORY_DMA = 1;

// The jumper settings of the cards: ports 210 to 260 (UltraSound) or 280
// (Sound Blaster) hex in steps of 10, the Sound Blaster's IRQ 2 to 7 and its
// 8-bit DMA channels 0, 1 and 3.
bool card_port_possible(uint8_t device, uint16_t port) {
    uint16_t highest = device == DEVICE_ULTRASOUND ? 0x260 : 0x280;
    return port >= 0x210 && port <= highest && (port & 0x0F) == 0;
}
bool sb_irq_possible(uint8_t irq) { return irq >= 2 && irq <= SB_HIGHEST_IRQ; }
bool sb_dma_possible(uint8_t dma) { return dma <= SB_HIGHEST_DMA && dma != 2; }

struct HeldSettings {
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
};

HeldSettings defaults_for(const ConfigBlock& held, uint8_t device) {
    bool same_card = config_block_valid(held) && held.device == device;
    HeldSettings defaults;
    defaults.port = device == DEVICE_ULTRASOUND ? GUS_FACTORY_PORT : SB_FACTORY_PORT;
    defaults.irq = SB_FACTORY_IRQ;
    defaults.dma = SB_FACTORY_DMA;
    if (!same_card) return defaults;
    if (card_port_possible(device, held.port)) defaults.port = held.port;
    if (sb_irq_possible(held.irq)) defaults.irq = held.irq;
    if (sb_dma_possible(held.dma)) defaults.dma = held.dma;
    return defaults;
}

// Enter alone (or after blanks only) takes the default; an answer that is
// no number keeps the field.
bool no_answer(const std::string& answer) { return answer.find_first_not_of(" \t") == std::string::npos; }

void ask_port(const char* question, uint16_t default_port, uint16_t& port) {
    console_print("%s", question);
    std::string answer = read_number_answer();
    uint32_t value = 0;
    if (no_answer(answer))
        port = default_port;
    else if (parse_hex_answer(answer.c_str(), value))
        port = static_cast<uint16_t>(value);
}

void ask_decimal(const char* question, uint8_t default_value, uint8_t& field) {
    console_print("%s", question);
    std::string answer = read_number_answer();
    int32_t value = 0;
    if (no_answer(answer))
        field = default_value;
    else if (parse_decimal_answer(answer.c_str(), value))
        field = static_cast<uint8_t>(value);
}

// The directory must leave room in output_dir for the separator that
// start-up appends, so 127 characters are taken only when the last one is the
// separator itself; a longer answer is asked for again.
void ask_directory(ConfigBlock& block) {
    for (;;) {
        console_print("\nSave the samples to what directory (CR for current)? ");
        uint8_t line[CONFIG_DIRECTORY_LONGEST + 1 + 2] = {};
        line[READ_LINE_SIZE] = CONFIG_DIRECTORY_LONGEST + 1;
        console_flush();
        drop_enter_after_key();
        read_line(line);
        const char* text = reinterpret_cast<const char*>(line + READ_LINE_TEXT);
        size_t length = std::strlen(text);
        if (length == CONFIG_DIRECTORY_LONGEST && text[length - 1] != PATH_SEPARATOR) {
            console_print("\nThat directory leaves no room for the closing %c: at most %u characters without it.",
                          PATH_SEPARATOR, CONFIG_DIRECTORY_LONGEST - 1);
            continue;
        }
        std::memset(block.directory, 0, sizeof block.directory);
        std::memcpy(block.directory, text, length);
        return;
    }
}

// Where the settings of a start came from, and so where new answers go.
enum class SettingsPlace { NONE, PROGRAM_FILE, USER_FILE };

bool tail_is_block(const uint8_t* tail, uint32_t got) {
    return got == CONFIG_BLOCK_SIZE && config_block_valid(config_block_from_bytes(tail));
}

// What read_config found: the block, where it came from, and what it learnt
// about the two files on the way.
struct FoundSettings {
    uint8_t bytes[CONFIG_BLOCK_SIZE] = {};
    SettingsPlace place = SettingsPlace::NONE;
    std::string user_path;       // empty: no folder for the user's settings
    bool user_file_there = false;  // a user file exists, valid or not
    bool program_readable = false;
    std::string program_reason;  // why the program file could not be read
};

// The user's own file comes first: it exists because the program file could
// not take the answers.
void look_in_user_file(FoundSettings& found) {
    found.user_path = user_settings_path();
    if (found.user_path.empty()) return;
    uint32_t got = 0;
    std::string reason;
    SettingsFileRead read = user_settings_read(found.user_path, found.bytes, CONFIG_BLOCK_SIZE, got, reason);
    if (read == SettingsFileRead::ABSENT) return;
    found.user_file_there = true;
    if (read == SettingsFileRead::UNREADABLE) {
        console_print("Cannot read the configuration from %s: %s.\n", found.user_path.c_str(), reason.c_str());
    } else if (tail_is_block(found.bytes, got)) {
        found.place = SettingsPlace::USER_FILE;
        return;
    } else {
        console_print("The configuration in %s is damaged and is not used.\n", found.user_path.c_str());
    }
    std::memset(found.bytes, 0, sizeof found.bytes);
}

void look_in_program_file(const char* path, FoundSettings& found) {
    int32_t got = program_file_read_tail(path, found.bytes, CONFIG_BLOCK_SIZE, found.program_reason);
    found.program_readable = got >= 0;
    if (!found.program_readable)
        console_print("Cannot read the configuration from %s: %s.\n", path, found.program_reason.c_str());
    if (got >= 0 && tail_is_block(found.bytes, static_cast<uint32_t>(got))) found.place = SettingsPlace::PROGRAM_FILE;
}

void report_saved_in_user_file(const FoundSettings& found) {
    console_print("\nConfig Saved.. in %s\n", found.user_path.c_str());
}

// Keeps the answers where the settings came from: in the user's file when
// they came from there (or when one is there, which the next start would
// read first) or when the program is an installed one, else in the program
// file, or in the user's file when the program file cannot take them.
// Without any place the answers hold for this run only.
void keep_answers(const char* path, const FoundSettings& found, const uint8_t* bytes) {
    std::string reason;
    // An installed program is the same file for every user: one user's
    // answers (root's, say) written into it would be every user's, and the
    // package's file would no longer be the package's.
    const bool installed = program_file_is_installed(path);
    if (installed && found.user_path.empty()) {
        console_print("\nCannot save the configuration: %s is an installed program, and neither XDG_CONFIG_HOME nor "
                      "HOME names a folder for your own settings. The answers hold for this run only.\n",
                      path);
        return;
    }
    if (found.place == SettingsPlace::USER_FILE || found.user_file_there || installed) {
        if (user_settings_write(found.user_path, bytes, CONFIG_BLOCK_SIZE, reason)) {
            report_saved_in_user_file(found);
        } else {
            console_print("\nCannot save the configuration in %s: %s. The answers hold for this run only.\n",
                          found.user_path.c_str(), reason.c_str());
        }
        return;
    }
    // Only a block that was there is replaced; anything else is the program
    // itself and the block goes behind it. The writer decides that on the
    // file as it finds it, since another start may have configured it since.
    if (!found.program_readable) {
        reason = found.program_reason;
    } else if (program_file_write_tail(path, bytes, CONFIG_BLOCK_SIZE, tail_is_block, reason)) {
        console_print("\nConfig Saved..\n");
        return;
    }
    std::string user_reason;
    if (found.user_path.empty()) {
        console_print("\nCannot save the configuration in %s: %s. The answers hold for this run only.\n", path,
                      reason.c_str());
    } else if (user_settings_write(found.user_path, bytes, CONFIG_BLOCK_SIZE, user_reason)) {
        report_saved_in_user_file(found);
    } else {
        console_print("\nCannot save the configuration in %s: %s, nor in %s: %s. The answers hold for this run only.\n",
                      path, reason.c_str(), found.user_path.c_str(), user_reason.c_str());
    }
}

size_t output_dir_length() { return strnlen(output_dir, sizeof output_dir); }

}  // namespace

ConfigBlock config_block_from_bytes(const uint8_t* bytes) {
    ConfigBlock block;
    std::memcpy(block.marker, bytes + MARKER_AT, sizeof block.marker);
    block.device = bytes[DEVICE_AT];
    block.port = static_cast<uint16_t>(bytes[PORT_AT] | bytes[PORT_AT + 1] << 8);
    block.irq = bytes[IRQ_AT];
    block.dma = bytes[DMA_AT];
    block.load_all = bytes[LOAD_ALL_AT];
    std::memcpy(block.directory, bytes + DIRECTORY_AT, sizeof block.directory);
    return block;
}

void config_block_to_bytes(const ConfigBlock& block, uint8_t* bytes) {
    std::memcpy(bytes + MARKER_AT, block.marker, sizeof block.marker);
    bytes[DEVICE_AT] = block.device;
    bytes[PORT_AT] = static_cast<uint8_t>(block.port & 0xFF);
    bytes[PORT_AT + 1] = static_cast<uint8_t>(block.port >> 8);
    bytes[IRQ_AT] = block.irq;
    bytes[DMA_AT] = block.dma;
    bytes[LOAD_ALL_AT] = block.load_all;
    std::memcpy(bytes + DIRECTORY_AT, block.directory, sizeof block.directory);
}

bool config_block_valid(const ConfigBlock& block) {
    return strnlen(block.marker, sizeof block.marker) < sizeof block.marker &&
           std::strcmp(block.marker, CONFIG_MARKER) == 0;
}

bool config_dialogue(ConfigBlock& block) {
    console_print("         ----------- %s configuration -----------\n", program_title);
    console_print("\nSelect an output device:\n");
    console_print("\t(0) None\n\t(1) Gravis UltraSound\n\t(2) Creative Labs Sound Bastard\n?: ");
    int device = read_choice("012");
    if (device < 0) return false;
    const ConfigBlock held = block;
    block.device = static_cast<uint8_t>(device - '0');
    console_print("%c", device);

    HeldSettings defaults = defaults_for(held, block.device);
    enter_follows_key = true;

    if (block.device == DEVICE_ULTRASOUND) {
        ask_port("\nGus base port (in hex): ", defaults.port, block.port);
        console_print("\nDo you want to load the samples to the Gus when (N)eeded or (A)ll at once?");
        int load = read_choice("AaNn");
        if (load < 0) return false;
        bool all = load == 'A' || load == 'a';
        console_print("%c", all ? 'A' : 'N');
        block.load_all = all ? 1 : 0;
    } else if (block.device == DEVICE_SOUND_BLASTER) {
        ask_port("\nSand Blaster base port (in hex): ", defaults.port, block.port);
        ask_decimal("\nSound Blister IRQ (decimal): ", defaults.irq, block.irq);
        ask_decimal("\nBland Master DMA (decimal): ", defaults.dma, block.dma);
    }

    ask_directory(block);
    std::memcpy(block.marker, CONFIG_MARKER, sizeof CONFIG_MARKER);
    return true;
}

void apply_config(const ConfigBlock& block) {
    std::memcpy(output_dir, block.directory, sizeof output_dir);
    output_dir[sizeof output_dir - 1] = '\0';  // a damaged block may hold no terminator
    gus_load_all = block.load_all;
    output_device = block.device;
    switch (block.device) {
        case DEVICE_NONE:
            break;
        case DEVICE_ULTRASOUND:
            gus_port = block.port;
            break;
        case DEVICE_SOUND_BLASTER:
            sb_port = block.port;
            sb_irq = block.irq;
            sb_dma = block.dma;
            break;
        default:
            console_print("Error in configuration block.\n");
            program_exit(1);
    }
}

void read_config(const char* path, uint8_t reconfigure) {
    FoundSettings found;
    look_in_user_file(found);
    if (found.place == SettingsPlace::NONE) look_in_program_file(path, found);
    ConfigBlock block = config_block_from_bytes(found.bytes);
    bool stored = found.place != SettingsPlace::NONE;

    if (!stored || reconfigure) {
        // The bytes of an unconfigured file are the program's own: nothing of
        // them is worth keeping as a setting.
        if (!stored) block = ConfigBlock{};
        if (!config_dialogue(block)) {
            console_print("\nThe input ended before the configuration was complete.\n");
            program_exit(1);
        }
        uint8_t bytes[CONFIG_BLOCK_SIZE] = {};
        config_block_to_bytes(block, bytes);
        keep_answers(path, found, bytes);
    }
    apply_config(block);
}

void fill_empty_output_dir(const char* start_dir) {
    if (output_dir[0] != '\0') return;
    std::strncpy(output_dir, start_dir, sizeof output_dir - 1);
    output_dir[sizeof output_dir - 1] = '\0';
}

void end_output_dir_with_separator() {
    size_t length = output_dir_length();
    if (length > 0 && output_dir[length - 1] == PATH_SEPARATOR) return;
    if (length + 1 < sizeof output_dir) {
        output_dir[length] = PATH_SEPARATOR;
        output_dir[length + 1] = '\0';
        return;
    }
    // Only a directory from outside the dialogue (a start directory or a block
    // made by hand) can be this long; saving would glue the file names onto it.
    console_print("The output directory %s is too long; samples are saved into the current directory.\n",
                  output_dir);
    std::strcpy(output_dir, "./");
}
