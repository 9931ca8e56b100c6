// The emulated PC as a whole: the platform options, start and stop.
#include "platform/machine.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/clock.h"
#include "platform/dos/exit_actions.h"
#include "platform/frontend.h"
#include "platform/headless.h"
#include "platform/internal.h"
#include "platform/dos/random.h"

namespace {

MachineOptions current_options;
const MachineHost* host_side = nullptr;
std::unique_ptr<FrontEndDevice> device;
bool running = false;
bool started_by_test = false;
bool teardown_registered = false;
// Said on standard error once the terminal is back, so it is not lost on the
// alternate screen.
std::string final_message;

// ---- option words ----

bool parse_number(const std::string& text, int base, long min, long max, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return *end == '\0' && value >= min && value <= max;
}

bool parse_port(std::string text, long& port) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    return parse_number(text, 16, 0x200, 0x3F0, port) && (port & 0x0F) == 0;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

bool parse_gus(const std::string& value, MachineOptions& options, std::string& error) {
    std::vector<std::string> parts = split(value);
    long port = 0, kb = 1024;
    if (parts.size() > 2 || !parse_port(parts[0], port) || port < 0x210 || port > 0x260) {
        error = "--gus wants PORT[,KB] with PORT 210 to 260 (hex), e.g. --gus=240,1024";
        return false;
    }
    if (parts.size() == 2 &&
        (!parse_number(parts[1], 10, 256, 1024, kb) || kb % 256 != 0)) {
        error = "--gus memory must be 256, 512, 768 or 1024 KB";
        return false;
    }
    options.gus = true;
    options.gus_port = uint16_t(port);
    options.gus_kb = uint32_t(kb);
    return true;
}

bool parse_sb(const std::string& value, MachineOptions& options, std::string& error) {
    std::vector<std::string> parts = split(value);
    long port = 0, irq = 7, dma = 1;
    bool good = parts.size() <= 3 && parse_port(parts[0], port) && port >= 0x210 && port <= 0x280;
    // The machine has the master interrupt controller only: lines 2-7.
    if (good && parts.size() >= 2) good = parse_number(parts[1], 10, 2, 7, irq);
    if (good && parts.size() == 3) good = parse_number(parts[2], 10, 0, 3, dma) && dma != 2;
    if (!good) {
        error = "--sb wants PORT[,IRQ[,DMA]] with PORT 210 to 280 (hex), IRQ 2 to 7, DMA 0, 1 or 3, e.g. --sb=220,7,1";
        return false;
    }
    options.sb = true;
    options.sb_port = uint16_t(port);
    options.sb_irq = uint8_t(irq);
    options.sb_dma = uint8_t(dma);
    return true;
}

// A switch: a word without a value that sets one option.
bool parse_switch(const std::string& name, MachineOptions& options, bool& show_help) {
    if (name == "--help")
        show_help = true;
    else if (name == "--headless")
        options.front_end = FrontEnd::headless;
    else if (name == "--terminal")
        options.front_end = FrontEnd::terminal;
    else if (name == "--window")
        options.front_end = FrontEnd::window;
    else if (name == "--no-audio")
        options.audio = false;
    else if (name == "--no-gus")
        options.gus = false;
    else if (name == "--no-sb")
        options.sb = false;
    else
        return false;
    return true;
}

bool parse_word(const std::string& word, MachineOptions& options, bool& show_help, std::string& error) {
    size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    bool has_value = equals != std::string::npos;
    std::string value = has_value ? word.substr(equals + 1) : std::string();
    if (!has_value && parse_switch(name, options, show_help)) return true;
    if (name == "--gus") return parse_gus(value, options, error);
    if (name == "--sb") return parse_sb(value, options, error);
    if (name == "--audio-capture") {
        if (value.empty()) {
            error = "--audio-capture wants a file name: --audio-capture=FILE.wav";
            return false;
        }
        options.audio_capture = value;
        return true;
    }
    MachineOptions ignored;
    bool no_help = false;
    if (parse_switch(name, ignored, no_help))
        error = "option " + name + " takes no value";
    else
        error = "unknown platform option " + word;
    return false;
}

bool process_ending = false;

void teardown_at_exit() {
    machine_process_ends();
    machine_stop();
}

// The side of a program without the real machine's (the batch ripper): it
// runs headless whatever it was asked, and has no sound cards to start.
bool no_sound_cards_to_start(const MachineOptions&, std::string&) { return true; }
bool no_sound_cards_to_stop(std::string&) { return true; }
constexpr MachineHost WITHOUT_HOST = {make_headless_front_end, make_headless_front_end, no_sound_cards_to_start,
                                      no_sound_cards_to_stop};

void say_and_exit(const std::string& message) {
    ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    std::exit(1);
}

// The terminal and the window are the host's.
std::unique_ptr<FrontEndDevice> make_front_end(FrontEnd kind) {
    if (kind == FrontEnd::headless) return make_headless_front_end();
    if (kind == FrontEnd::window) return host_side->make_window_front_end();
    return host_side->make_terminal_front_end();
}

}  // namespace

bool machine_parse_options(int& argc, char** argv, MachineOptions& options, bool& show_help,
                           std::string& error) {
    int kept = 1;
    bool taking = true;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (taking && std::strcmp(word, "--") == 0) {
            taking = false;  // every later word is the program's
            continue;
        }
        if (taking && std::strncmp(word, "--", 2) == 0) {
            if (!parse_word(word, options, show_help, error)) return false;
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    if (kept >= 0 && argv != nullptr) argv[kept] = nullptr;
    return true;
}

const char* machine_options_help() {
    return "Platform options (before or among the program's own):\n"
           "  --help               this list\n"
           "  --terminal           the full screen on this terminal (the default)\n"
           "  --window             the screen in a window of its own, as a VGA monitor shows it\n"
           "                       (Alt-Enter: full screen)\n"
           "  --headless           run without a screen, keys from standard input\n"
           "  --no-audio           no sound output (the cards still run)\n"
           "  --audio-capture=FILE also write everything the cards play to a WAV file\n"
           "  --gus=PORT,KB        the UltraSound (default: port 240, 1024 KB)\n"
           "  --no-gus             no UltraSound in the machine\n"
           "  --sb=PORT,IRQ,DMA    the Sound Blaster (default: port 220, IRQ 7, DMA 1)\n"
           "  --no-sb              no Sound Blaster in the machine\n"
           "  --                   the words after it all go to the program\n";
}

void machine_start(const MachineOptions& options) {
    // A program built without saying what the machine stands on would run
    // with no screen and no sound and never tell why.
    if (host_side == nullptr) say_and_exit("wavepick: the machine was started before its host side was installed\n");
    if (running) machine_stop();
    current_options = options;
    started_by_test = false;
    final_message.clear();
    machine_program_path();  // fixed now, before the program can replace its file

    memory_reset();
    ports_reset();
    interrupts_reset();
    clock_reset(options.virtual_clock);
    service_reset();
    keyboard_reset();
    console_reset();
    files_reset();
    directory_search_reset();
    exit_actions_reset();
    interrupts_claim_ports();
    vga_reset();
    vga_claim_ports();
    random_seed(clock_time_of_day_seconds());

    device = make_front_end(options.front_end);
    std::string no_screen;
    if (!device->can_show_screen(no_screen)) {
        // Said before the program starts, not after its first dialogue.
        std::string message = "wavepick: " + no_screen + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
        (void)ignored;
        device.reset();
        std::exit(1);
    }

    std::string sound_error;
    if (!host_side->start_sound_cards(options, sound_error)) {
        // Asked for a capture that cannot be written: running on without it
        // would lose what the user wanted.
        say_and_exit("wavepick: " + sound_error + "\n");
    }

    running = true;
    if (!teardown_registered) {
        // Whatever ends the process, the terminal comes back.
        std::atexit(teardown_at_exit);
        teardown_registered = true;
    }
}

void machine_stop() {
    if (!running) return;
    running = false;
    std::string sound_problem;
    if (!host_side->stop_sound_cards(sound_problem)) final_message += "wavepick: " + sound_problem + "\n";
    if (device) device->restore();
    if (!final_message.empty()) {
        ssize_t ignored = ::write(STDERR_FILENO, final_message.data(), final_message.size());
        (void)ignored;
        final_message.clear();
    }
}

const MachineOptions& machine_options() { return current_options; }

std::string machine_program_path() {
    // Read once: when the program replaces its own file (the configuration
    // block), the system names the running image "... (deleted)" afterwards,
    // but the path the program was started from is still the one to use.
    static const std::string path = [] {
        char buffer[4096];
        ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        std::string text(buffer, size_t(n));
        const std::string deleted = " (deleted)";
        if (text.size() > deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
            text.resize(text.size() - deleted.size());
        return text;
    }();
    return path;
}

FrontEndDevice& front_end() {
    if (!device) device = make_headless_front_end();
    return *device;
}

bool machine_is_headless() { return current_options.front_end == FrontEnd::headless; }
bool machine_is_running() { return running; }
bool machine_is_ending_the_process() { return process_ending; }
void machine_process_ends() { process_ending = true; }
bool machine_is_running_from_command_line() { return !started_by_test; }
void machine_mark_started_by_test() { started_by_test = true; }

void machine_set_host(const MachineHost* host) { host_side = host; }
void install_machine_without_host() { machine_set_host(&WITHOUT_HOST); }

void machine_say_at_exit(const char* line) { final_message += line; }

void machine_input_exhausted() {
    if (started_by_test) throw HeadlessInputExhausted{};
    final_message = "wavepick: the input ended while the program waited for a key\n";
    program_exit(1);
}
