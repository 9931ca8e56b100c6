#include <gtest/gtest.h>

#include <string>

#include "rip/text_escape.h"

namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndReplacesWhatIsNotUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\x01\x1b[2J\n", "\"\\u0001\\u001b[2J\\u000a\""},
        {"\x7f", "\"\\u007f\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},              // UTF-8 stays
        {"\xe2\x99\xab", "\"\xe2\x99\xab\""},
        {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},                       // a stray byte
        {"\xc3", "\"\xef\xbf\xbd\""},                                 // a sequence cut short
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                 // an overlong '/'
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(ModuleTexts, CodePage437ToUtf8) {
    // 0x82 is e acute, 0x0E the musical note glyph, 0xDB the full block.
    const char field[] = "caf\x82\x0e\xdb";
    EXPECT_EQ(glyph_text(field, sizeof field), "caf\xc3\xa9\xe2\x99\xab\xe2\x96\x88");
    // For JSON the control code stays a control code (and gets escaped).
    EXPECT_EQ(field_as_utf8(field, sizeof field), "caf\xc3\xa9\x0e\xe2\x96\x88");
    // A field is read up to its terminator or its size, never beyond.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(glyph_text(unterminated, 3), "abc");
    EXPECT_EQ(field_as_utf8(unterminated, 2), "ab");
}

TEST(Printable, NoControlCodeReachesTheTerminal) {
    EXPECT_EQ(printable("dir/song.mod"), "dir/song.mod");
    EXPECT_EQ(printable("a\x1b]0;owned\x07" "b"), "a?]0;owned?b");
    EXPECT_EQ(printable("\xc2\x9b" "31m"), "?31m");  // C1 CSI in UTF-8
    EXPECT_EQ(printable("\xc2\xa9"), "\xc2\xa9");    // the copyright sign is no control
    EXPECT_EQ(printable("\x7f"), "?");
}

TEST(Printable, EveryControlAndEveryByteThatIsNotUtf8BecomesOneQuestionMark) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"a\x9b" "2Jb", "a?2Jb"},                    // the 8-bit CSI, raw
        {"\x85\x90\x9d\x9f", "????"},             // other raw C1 controls
        {"\xc2\x9b" "2J", "?2J"},                   // CSI in UTF-8
        {"\xc2\x80\xc2\x9f", "??"},               // the first and last C1 in UTF-8
        {"\xc2\xa0x", "\xc2\xa0x"},               // no-break space is printable
        {"\xff\xfe", "??"},                         // never UTF-8
        {"caf\xc3", "caf?"},                         // a sequence cut at the end
        {"\xe2\x95" "x", "??x"},                    // cut in the middle, then text
        {"\xe2\x95\x9b", "\xe2\x95\x9b"},       // whole, it stays
        {"\xc0\x9b", "??"},                         // an overlong form hides a control
        {"\xed\xa0\x80", "???"},                   // a surrogate
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},  // beyond the BMP
        {"\x1b[31m\t\r\n", "?[31m???"},
        // The bidirectional controls reorder what follows them.
        {"a\xe2\x80\xae" "dom.3pm", "a?dom.3pm"},   // U+202E right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "????"},  // U+202A to U+202D
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "????"},  // U+2066 to U+2069
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},  // their neighbours stay
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.text;
}

// The same characters in a JSON string are escapes, so the document shown
// on a terminal controls nothing either.
TEST(JsonString, ControlsOfEveryKindAreEscapes) {
    EXPECT_EQ(json_string("a\xc2\x9b" "2J"), "\"a\\u009b2J\"");
    EXPECT_EQ(json_string("\xe2\x80\xae" "x"), "\"\\u202ex\"");
    EXPECT_EQ(json_string("\xe2\x81\xa6"), "\"\\u2066\"");
    EXPECT_EQ(json_string("\xc2\xa0"), "\"\xc2\xa0\"");
}

}  // namespace
