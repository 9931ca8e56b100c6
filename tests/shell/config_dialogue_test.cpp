// The configuration dialogue: answers typed on the console (here through the
// line input, as from a pipe) and the block and the text they give.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless.h"
#include "shell/config_block.h"

namespace {

const std::string MENU =
    "         ----------- Wavepick 2.42 configuration -----------\n"
    "\nSelect an output device:\n"
    "\t(0) None\n\t(1) Gravis UltraSound\n\t(2) Creative Labs Sound Bastard\n?: ";
const std::string GUS_PORT = "\nGus base port (in hex): ";
const std::string LOAD = "\nDo you want to load the samples to the Gus when (N)eeded or (A)ll at once?";
const std::string SB_PORT = "\nSand Blaster base port (in hex): ";
const std::string SB_IRQ = "\nSound Blister IRQ (decimal): ";
const std::string SB_DMA = "\nBland Master DMA (decimal): ";
const std::string DIRECTORY = "\nSave the samples to what directory (CR for current)? ";

// A block as an earlier dialogue left it, so that kept fields show.
ConfigBlock configured_block() {
    ConfigBlock block;
    std::memcpy(block.marker, "Config:", 8);
    block.device = 2;
    block.port = 0x230;  // a port both cards can have
    block.irq = 5;
    block.dma = 3;
    block.load_all = 1;
    std::strcpy(block.directory, "/old/");
    return block;
}

struct DialogueRun {
    bool answered = false;
    ConfigBlock block;
    std::string output;
};

DialogueRun run_dialogue(const std::string& input, ConfigBlock block) {
    headless_start();
    headless_set_line_input(input);
    DialogueRun run;
    run.answered = config_dialogue(block);
    run.block = block;
    run.output = headless_line_output();
    return run;
}

struct DialogueCase {
    const char* name;
    bool fresh;  // from an empty block (a first configuration) or from configured_block()
    std::string input;
    uint8_t device;
    uint16_t port;
    uint8_t irq;
    uint8_t dma;
    uint8_t load_all;
    const char* directory;
    std::string printed_after_menu;
};

class DialogueSessions : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueSessions, StoreTheAnswersAndPrintTheQuestions) {
    const DialogueCase& c = GetParam();
    DialogueRun run = run_dialogue(c.input, c.fresh ? ConfigBlock{} : configured_block());
    ASSERT_TRUE(run.answered);
    EXPECT_STREQ(run.block.marker, "Config:");
    EXPECT_TRUE(config_block_valid(run.block));
    EXPECT_EQ(run.block.device, c.device);
    EXPECT_EQ(run.block.port, c.port);
    EXPECT_EQ(run.block.irq, c.irq);
    EXPECT_EQ(run.block.dma, c.dma);
    EXPECT_EQ(run.block.load_all, c.load_all);
    EXPECT_STREQ(run.block.directory, c.directory);
    EXPECT_EQ(run.output, MENU + c.printed_after_menu);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialogueSessions,
    testing::Values(
        DialogueCase{"UltraSoundAt240LoadingAll", true, "1240\nA\n", 1, 0x240, 0, 0, 1, "",
                     "1" + GUS_PORT + "240" + LOAD + "A" + DIRECTORY},
        DialogueCase{"PortOfFourDigits", false, "12400\nn/mods/\n", 1, 0x2400, 5, 3, 0, "/mods/",
                     "1" + GUS_PORT + "2400" + LOAD + "N" + DIRECTORY + "/mods/"},
        DialogueCase{"PortCutToFourCharacters", false, "122012\na\n", 1, 0x2201, 5, 3, 1, "",
                     "1" + GUS_PORT + "22012" + LOAD + "A" + DIRECTORY},
        DialogueCase{"KeysNotOfferedAreIgnoredUnechoed", false, "x9\x1b" "1240\nqz\rN\n", 1, 0x240, 5, 3, 0, "",
                     "1" + GUS_PORT + "240" + LOAD + "N" + DIRECTORY},
        DialogueCase{"ExtendedKeyCodeIsNoAnswer", false, std::string("\0" "0" "1240\nA\n", 9), 1, 0x240, 5, 3, 1,
                     "", "1" + GUS_PORT + "240" + LOAD + "A" + DIRECTORY},
        // A terminal's keys that end in a letter or digit: Up, Up in
        // application mode, Ctrl-Up, the Linux console's F1, F5, Home, Insert.
        DialogueCase{"TerminalKeySequencesAreNoAnswer", false,
                     "\x1b[1~\x1b[2~\x1bOQ\x1b[[B1240\n\x1b[A\x1bOA\x1b[1;5A\x1b[15~N\n", 1, 0x240, 5, 3, 0, "",
                     "1" + GUS_PORT + "240" + LOAD + "N" + DIRECTORY},
        DialogueCase{"UnparsablePortKeepsTheOldOne", false, "1zz\nN\n", 1, 0x230, 5, 3, 0, "",
                     "1" + GUS_PORT + "zz" + LOAD + "N" + DIRECTORY},
        // Enter alone takes the value stored for the same card, else the
        // card's factory setting; the Enter after the device key is the
        // key's own, not the port's.
        DialogueCase{"EmptyPortOfAnotherCardTakesTheFactoryPort", false, "1\n\nA\n", 1, 0x240, 5, 3, 1, "",
                     "1" + GUS_PORT + LOAD + "A" + DIRECTORY},
        DialogueCase{"FirstStartEntersTakeTheUltraSoundFactoryPort", true, "1\n\nA\n", 1, 0x240, 0, 0, 1, "",
                     "1" + GUS_PORT + LOAD + "A" + DIRECTORY},
        DialogueCase{"FirstStartEntersTakeTheSoundBlasterFactorySettings", true, "2\n\n\n\n\n", 2, 0x220, 7, 1, 0,
                     "", "2" + SB_PORT + SB_IRQ + SB_DMA + DIRECTORY},
        DialogueCase{"EnterAfterTheDeviceKeyIsNoAnswer", true, "1\n250\nN/mods/\n", 1, 0x250, 0, 0, 0, "/mods/",
                     "1" + GUS_PORT + "250" + LOAD + "N" + DIRECTORY + "/mods/"},
        DialogueCase{"EnterAfterNoDeviceIsNoDirectory", true, "0\n/mods/\n", 0, 0, 0, 0, 0, "/mods/",
                     "0" + DIRECTORY + "/mods/"},
        DialogueCase{"BlanksAloneAreNoAnswer", true, "2  \n \n\t\n\n", 2, 0x220, 7, 1, 0, "",
                     "2" + SB_PORT + "  " + SB_IRQ + " " + SB_DMA + "\t" + DIRECTORY},
        DialogueCase{"TypedValuesAfterTheEnterAreTaken", true, "2\n240\n5\n3\n\n", 2, 0x240, 5, 3, 0, "",
                     "2" + SB_PORT + "240" + SB_IRQ + "5" + SB_DMA + "3" + DIRECTORY},
        DialogueCase{"SoundBlasterKeepsLoadAll", false, "2220\n7\n1\n/tmp/s\n", 2, 0x220, 7, 1, 1, "/tmp/s",
                     "2" + SB_PORT + "220" + SB_IRQ + "7" + SB_DMA + "1" + DIRECTORY + "/tmp/s"},
        DialogueCase{"SoundBlasterEmptyAnswersKeepAll", false, "2\n\n\n\n", 2, 0x230, 5, 3, 1, "",
                     "2" + SB_PORT + SB_IRQ + SB_DMA + DIRECTORY},
        DialogueCase{"SoundBlasterSignsBlanksAndPrefix", false, "2 0x2\n-1\n 12\n\n", 2, 0x2, 255, 12, 1, "",
                     "2" + SB_PORT + " 0x2" + SB_IRQ + "-1" + SB_DMA + " 12" + DIRECTORY},
        DialogueCase{"SoundBlasterLettersAndCutDecimals", false, "2abc\nx\n12345\n\n", 2, 0xABC, 5, 210, 1, "",
                     "2" + SB_PORT + "abc" + SB_IRQ + "x" + SB_DMA + "12345" + DIRECTORY},
        DialogueCase{"NoDeviceAsksNoCardQuestion", false, "0/music\n", 0, 0x230, 5, 3, 1, "/music",
                     "0" + DIRECTORY + "/music"}),
    [](const testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

// What Enter alone gives at a card's questions after an earlier
// configuration: the stored value when the card can have it, else the
// card's factory setting.
TEST(ConfigDialogue, EnterKeepsOnlyStoredValuesTheCardCanHave) {
    struct Stored {
        uint8_t device;
        uint16_t port;
        uint8_t irq, dma;
        const char* input;
        uint16_t expected_port;
        uint8_t expected_irq, expected_dma;
    };
    for (const Stored& c : {Stored{2, 0x330, 9, 2, "2\n\n\n\n\n", 0x220, 7, 1},
                            Stored{2, 0x280, 2, 0, "2\n\n\n\n\n", 0x280, 2, 0},
                            Stored{2, 0x225, 1, 4, "2\n\n\n\n\n", 0x220, 7, 1},
                            Stored{1, 0x270, 5, 3, "1\n\nN\n", 0x240, 5, 3},
                            Stored{1, 0x260, 5, 3, "1\n\nN\n", 0x260, 5, 3},
                            Stored{0, 0x250, 5, 3, "1\n\nN\n", 0x240, 5, 3}}) {
        ConfigBlock block = configured_block();
        block.device = c.device;
        block.port = c.port;
        block.irq = c.irq;
        block.dma = c.dma;
        DialogueRun run = run_dialogue(c.input, block);
        ASSERT_TRUE(run.answered);
        EXPECT_EQ(run.block.port, c.expected_port) << std::hex << c.port;
        EXPECT_EQ(run.block.irq, c.expected_irq) << int(c.irq);
        EXPECT_EQ(run.block.dma, c.expected_dma) << int(c.dma);
    }
}

TEST(ConfigDialogue, TypedDirectoryWithoutRoomForTheSeparatorIsAskedAgain) {
    std::string too_long(127, 'a');
    DialogueRun run = run_dialogue("0" + too_long + "\n/ok\n", ConfigBlock{});
    ASSERT_TRUE(run.answered);
    EXPECT_STREQ(run.block.directory, "/ok");
    EXPECT_EQ(run.output, MENU + "0" + DIRECTORY + too_long +
                              "\nThat directory leaves no room for the closing /: at most 126 characters without it." +
                              DIRECTORY + "/ok");
}

TEST(ConfigDialogue, LongestDirectoriesThatFitAreTaken) {
    for (const std::string& directory : {std::string(126, 'b'), std::string(126, 'c') + "/"}) {
        DialogueRun run = run_dialogue("0" + directory + "\n", ConfigBlock{});
        ASSERT_TRUE(run.answered);
        EXPECT_EQ(std::string(run.block.directory), directory);
        EXPECT_EQ(run.output, MENU + "0" + DIRECTORY + directory);
    }
}

TEST(ConfigDialogue, InputEndingBeforeAnAnswerEndsTheDialogue) {
    for (const char* input : {"", "x", "1240\n", "1240\nq"}) {
        DialogueRun run = run_dialogue(input, configured_block());
        EXPECT_FALSE(run.answered) << "input " << input;
    }
}

}  // namespace
