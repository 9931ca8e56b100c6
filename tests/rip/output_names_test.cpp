#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "export/save_sample.h"
#include "rip/output_names.h"

namespace {

std::string with_extension(const char* name, uint8_t format) {
    char field[sizeof(SampleEntry::file_name)] = {};
    std::strncpy(field, name, sizeof field - 1);
    add_format_extension(field, format);
    EXPECT_EQ(field[sizeof field - 1], 0) << name;
    return field;
}

TEST(FormatExtension, DosNamesOfEveryKind) {
    struct Case {
        const char* name;
        uint8_t format;
        const char* result;
    };
    const Case cases[] = {
        {"SONG00", SAVE_WAV, "SONG00.WAV"},
        {"SONG00", SAVE_RAW, "SONG00.RAW"},
        {"SONG00", SAVE_ST3, "SONG00.S3I"},
        {"SONG00", SAVE_FAR, "SONG00.FSM"},
        {"SONG00", SAVE_XTRACKER, "SONG00.DSF"},
        {"SONG00", SAVE_VOC, "SONG00.VOC"},
        {"KICK.SMP", SAVE_WAV, "KICK.WAV"},         // the stored extension gives way
        {"kick.smp", SAVE_WAV, "kick.wav"},         // lower-case names keep their case
        {"Kick.smp", SAVE_WAV, "Kick.WAV"},
        {"KICK.WAV", SAVE_WAV, "KICK.WAV"},         // already right
        {"kick.Wav", SAVE_WAV, "kick.Wav"},
        {"BASSDRUMLOOP", SAVE_VOC, "BASSDRUM.VOC"}, // 12 characters without a dot: cut to 8
        {"LONGBASE9.SM", SAVE_WAV, "LONGBASE.WAV"},
        {"A.B.C", SAVE_WAV, "A.B.WAV"},             // only the last dot begins the extension
        {".hidden", SAVE_WAV, ".hidden.wav"},       // a leading dot is part of the name
        {"12345678.", SAVE_RAW, "12345678.RAW"},
        {"123", SAVE_RAW, "123.RAW"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_extension(c.name, c.format), c.result) << c.name;
}

TEST(SafeFileName, NothingLeavesTheFolder) {
    struct Case {
        const char* name;
        const char* problem;  // "" for a safe name
    };
    const char* leaves = "would leave the output folder";
    const char* control = "holds a control code";
    const Case cases[] = {
        {"SONG00", ""},   {"KICK.SMP", ""},      {"...a", ""},         {"a..b", ""},        {"\x80\xff", ""},
        {"", "is empty"}, {".", leaves},         {"..", leaves},       {"a/b", leaves},     {"/etc", leaves},
        {"a\nb", control}, {"\x1b[2J", control}, {"a\x7f", control},  {"../x", leaves},
    };
    for (const Case& c : cases) {
        char field[sizeof(SampleEntry::file_name)] = {};
        std::strncpy(field, c.name, sizeof field - 1);
        EXPECT_EQ(is_safe_file_name(field, sizeof field), *c.problem == 0) << c.name;
        EXPECT_EQ(file_name_problem(field, sizeof field), c.problem) << c.name;
    }
    // A field without its terminator is not a name either.
    char full[sizeof(SampleEntry::file_name)];
    std::memset(full, 'A', sizeof full);
    EXPECT_FALSE(is_safe_file_name(full, sizeof full));
}

TEST(ModuleFolder, NamedAfterTheModuleFileWithoutItsDots) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"SONG.MOD", "SONG_MOD"},
        {"mods/rock/song.s3m", "song_s3m"},
        {"/abs/mod.intro", "mod_intro"},
        {"a\nb.mod", "a_b_mod"},
        {"noext", "noext"},
        // What may not reach a terminal may not be a folder's name either:
        // each of its bytes becomes '_', UTF-8 letters stay.
        {"a\x9b" "b.mod", "a_b_mod"},                  // the 8-bit CSI, raw
        {"a\xff\xfe.mod", "a___mod"},                  // bytes that are no UTF-8
        {"x\xe2\x80\xae" "dom.3pm", "x___dom_3pm"},   // U+202E
        {"\xe2\x81\xa6" "s.mod", "___s_mod"},         // U+2066
        {"\xc2\x85" "s.mod", "__s_mod"},               // C1 in UTF-8
        {"caf\xc3\xa9.mod", "caf\xc3\xa9_mod"},      // e acute stays
    };
    for (const Case& c : cases) EXPECT_EQ(module_folder_name(c.path), c.folder) << c.path;
}

TEST(ModuleFolder, SubfoldersFromOutsideAreMadeSafeAlike) {
    EXPECT_EQ(safe_folder_path("rock/caf\xc3\xa9"), "rock/caf\xc3\xa9");
    EXPECT_EQ(safe_folder_path("a\x9b/b\xe2\x80\xae" "c/v1.2"), "a_/b___c/v1.2");
}

TEST(OutputFolder, EndsInOneSeparator) {
    EXPECT_EQ(folder_with_separator("."), "./");
    EXPECT_EQ(folder_with_separator("out"), "out/");
    EXPECT_EQ(folder_with_separator("out///"), "out/");
    EXPECT_EQ(folder_with_separator("/"), "/");
    EXPECT_EQ(folder_with_separator("//"), "/");
}

}  // namespace
