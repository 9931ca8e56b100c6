#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rip/rip_options.h"

namespace {

using Words = std::vector<std::string>;

IndexSet indices(std::initializer_list<int> list) {
    IndexSet set;
    for (int i : list) set.set(size_t(i));
    return set;
}

struct GoodCase {
    const char* title;
    Words words;
    // What the parse must give, starting from the defaults.
    void (*expect)(RipOptions&);
};

class GoodOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodOptions, ParseAsExpected) {
    const GoodCase& c = GetParam();
    ParsedOptions parsed = parse_rip_options(c.words);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    RipOptions expected;
    expected.paths = {"song.mod"};
    c.expect(expected);
    const RipOptions& got = parsed.options;
    EXPECT_EQ(got.action, expected.action);
    EXPECT_EQ(got.paths, expected.paths);
    EXPECT_EQ(got.output_folder, expected.output_folder);
    EXPECT_EQ(int(got.format), int(expected.format));
    EXPECT_EQ(got.signed_output, expected.signed_output);
    EXPECT_EQ(got.recursive, expected.recursive);
    EXPECT_EQ(got.folder_per_module, expected.folder_per_module);
    EXPECT_EQ(got.add_extension, expected.add_extension);
    EXPECT_EQ(got.no_clobber, expected.no_clobber);
    EXPECT_EQ(got.wav_loops, expected.wav_loops);
    EXPECT_EQ(got.quiet, expected.quiet);
    EXPECT_EQ(got.only, expected.only);
    EXPECT_EQ(got.only_given, expected.only_given);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodOptions,
    ::testing::Values(
        GoodCase{"defaults", {"song.mod"}, [](RipOptions&) {}},
        GoodCase{"output_apart", {"-o", "out", "song.mod"}, [](RipOptions& o) { o.output_folder = "out"; }},
        GoodCase{"output_glued", {"-oout", "song.mod"}, [](RipOptions& o) { o.output_folder = "out"; }},
        GoodCase{"output_long", {"--output=out", "song.mod"}, [](RipOptions& o) { o.output_folder = "out"; }},
        GoodCase{"format_raw", {"-f", "raw", "song.mod"}, [](RipOptions& o) { o.format = SAVE_RAW; }},
        GoodCase{"format_case", {"--format=XTracker", "song.mod"}, [](RipOptions& o) { o.format = SAVE_XTRACKER; }},
        GoodCase{"format_voc", {"song.mod", "-f", "voc"}, [](RipOptions& o) { o.format = SAVE_VOC; }},
        GoodCase{"signed", {"--signed", "song.mod"}, [](RipOptions& o) { o.signed_output = 1; }},
        GoodCase{"unsigned", {"--unsigned", "song.mod"}, [](RipOptions& o) { o.signed_output = 0; }},
        GoodCase{"bundled_flags", {"-rq", "song.mod"}, [](RipOptions& o) { o.recursive = o.quiet = true; }},
        GoodCase{"bundle_ending_in_value", {"-rqf", "st3", "song.mod"},
                 [](RipOptions& o) { o.recursive = o.quiet = true, o.format = SAVE_ST3; }},
        GoodCase{"long_flags", {"--folder-per-module", "--ext", "--no-clobber", "--recursive", "song.mod"},
                 [](RipOptions& o) { o.folder_per_module = o.add_extension = o.no_clobber = o.recursive = true; }},
        GoodCase{"wav_loops", {"--wav-loops", "song.mod"}, [](RipOptions& o) { o.wav_loops = true; }},
        GoodCase{"wav_loops_with_wav", {"-f", "wav", "--wav-loops", "song.mod"}, [](RipOptions& o) { o.wav_loops = true; }},
        GoodCase{"only", {"--only", "1,3-5", "song.mod"}, [](RipOptions& o) { o.only = indices({1, 3, 4, 5}), o.only_given = true; }},
        GoodCase{"only_glued", {"--only=0,98", "song.mod"}, [](RipOptions& o) { o.only = indices({0, 98}), o.only_given = true; }},
        GoodCase{"list", {"--list", "song.mod"}, [](RipOptions& o) { o.action = RipAction::list; }},
        GoodCase{"json", {"--json", "song.mod"}, [](RipOptions& o) { o.action = RipAction::json; }},
        GoodCase{"json_twice", {"--json", "--json", "song.mod"}, [](RipOptions& o) { o.action = RipAction::json; }},
        // A listing saves nothing, so a loop chunk does not matter to it.
        GoodCase{"list_ignores_wav_loops", {"--list", "-f", "raw", "--wav-loops", "song.mod"},
                 [](RipOptions& o) { o.action = RipAction::list, o.format = SAVE_RAW, o.wav_loops = true; }},
        GoodCase{"paths_in_order", {"song.mod", "b", "-r", "a"},
                 [](RipOptions& o) { o.paths = {"song.mod", "b", "a"}, o.recursive = true; }},
        GoodCase{"after_double_dash", {"--", "-q", "song.mod"}, [](RipOptions& o) { o.paths = {"-q", "song.mod"}; }},
        GoodCase{"lone_dash_is_a_path", {"-"}, [](RipOptions& o) { o.paths = {"-"}; }},
        // --help ends the parse: a bad word after it no longer matters.
        GoodCase{"help_after_paths", {"song.mod", "--help", "--bogus"}, [](RipOptions& o) { o.action = RipAction::help; }},
        GoodCase{"help_without_paths", {"--help"}, [](RipOptions& o) { o.action = RipAction::help, o.paths = {}; }},
        GoodCase{"version", {"--version"}, [](RipOptions& o) { o.action = RipAction::version, o.paths = {}; }},
        GoodCase{"short_help", {"-h"}, [](RipOptions& o) { o.action = RipAction::help, o.paths = {}; }},
        GoodCase{"short_help_in_a_bundle", {"-rh", "song.mod"},
                 [](RipOptions& o) { o.action = RipAction::help, o.paths = {}, o.recursive = true; }},
        GoodCase{"short_version", {"-V", "--bogus"}, [](RipOptions& o) { o.action = RipAction::version, o.paths = {}; }}),
    [](const ::testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.title); });

struct BadCase {
    const char* title;
    Words words;
    const char* error;  // a part of the message
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreUsageErrors) {
    const BadCase& c = GetParam();
    ParsedOptions parsed = parse_rip_options(c.words);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{"nothing", {}, "no module or folder given"},
        BadCase{"only_options", {"-r", "-q"}, "no module or folder given"},
        BadCase{"unknown_long", {"--bogus", "a.mod"}, "unknown option --bogus"},
        BadCase{"unknown_short", {"-x", "a.mod"}, "unknown option -x"},
        BadCase{"unknown_in_bundle", {"-rz", "a.mod"}, "unknown option -z"},
        BadCase{"format_missing", {"a.mod", "-f"}, "option -f needs a value"},
        BadCase{"format_unknown", {"-f", "mp3", "a.mod"}, "unknown format 'mp3'"},
        BadCase{"output_missing", {"a.mod", "--output"}, "option --output needs a value"},
        BadCase{"output_empty", {"--output=", "a.mod"}, "output folder name is empty"},
        BadCase{"flag_with_value", {"--ext=yes", "a.mod"}, "takes no value"},
        BadCase{"both_signs", {"--signed", "--unsigned", "a.mod"}, "cannot be used together"},
        BadCase{"list_and_json", {"--list", "--json", "a.mod"}, "--list and --json"},
        BadCase{"wav_loops_other_format", {"--wav-loops", "-f", "raw", "a.mod"}, "--wav-loops needs the wav format"},
        BadCase{"only_bad", {"--only", "x", "a.mod"}, "--only x"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.title); });

struct ListCase {
    const char* text;
    bool ok;
    std::vector<int> selected;
};

TEST(IndexList, SingleIndicesAndRanges) {
    const ListCase cases[] = {
        {"0", true, {0}},
        {"1,3-5", true, {1, 3, 4, 5}},
        {"5-5", true, {5}},
        {"98", true, {98}},
        {"2,2,1-2", true, {1, 2}},
        {"007", true, {7}},
        {"99", true, {99}},
        {"120-130", true, {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130}},
        {"3999", true, {3999}},
        {"4000", false, {}},
        {"5-3", false, {}},
        {"", false, {}},
        {"1,", false, {}},
        {",1", false, {}},
        {"1-", false, {}},
        {"-1", false, {}},
        {"1 ,2", false, {}},
        {"+1", false, {}},
        {"1000", true, {1000}},
        {"10000", false, {}},
        {"1-2-3", false, {}},
    };
    for (const ListCase& c : cases) {
        IndexSet set = indices({50});  // a failed parse leaves it alone
        std::string error;
        EXPECT_EQ(parse_index_list(c.text, set, error), c.ok) << c.text;
        IndexSet expected = c.ok ? IndexSet() : indices({50});
        for (int i : c.selected) expected.set(size_t(i));
        EXPECT_EQ(set, expected) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// What --only chose past a module's last sample, in runs of neighbours.
TEST(IndexList, WhatAModuleLacksOfTheChosenIndices) {
    struct Case {
        const char* list;
        int sample_count;
        const char* text;
    };
    const Case cases[] = {
        {"0-30", 31, ""},
        {"31", 31, "no sample 31; it has 31, numbered 0 to 30"},
        {"5,20-40", 31, "no samples 31 to 40; it has 31, numbered 0 to 30"},
        {"40,50-60,3999", 31, "no samples 40, 50 to 60 and 3999; it has 31, numbered 0 to 30"},
        {"0,2", 1, "no sample 2; it has 1, numbered 0"},
        {"0-3", 2, "no samples 2 to 3; it has 2, numbered 0 to 1"},
        {"0", 0, "no sample 0; it has none"},
        {"0-3999", 4000, ""},
    };
    for (const Case& c : cases) {
        IndexSet chosen;
        std::string error;
        ASSERT_TRUE(parse_index_list(c.list, chosen, error)) << c.list;
        EXPECT_EQ(missing_samples_text(chosen, c.sample_count), c.text) << c.list << " of " << c.sample_count;
    }
}

TEST(Signedness, FormatDefaultUnlessAskedFor) {
    struct Case {
        uint8_t format;
        int asked;
        uint8_t used;
    };
    const Case cases[] = {
        {SAVE_RAW, -1, 0}, {SAVE_ST3, -1, 0}, {SAVE_FAR, -1, 1}, {SAVE_XTRACKER, -1, 1}, {SAVE_WAV, -1, 0},
        {SAVE_VOC, -1, 0}, {SAVE_FAR, 0, 0},  {SAVE_WAV, 1, 1},
    };
    for (const Case& c : cases) {
        RipOptions options;
        options.format = c.format;
        options.signed_output = c.asked;
        EXPECT_EQ(effective_signed_output(options), c.used) << int(c.format) << " " << c.asked;
    }
}

}  // namespace
