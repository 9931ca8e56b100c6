// Texts from modules and from the file system, made safe for a terminal
// and for JSON. A module is any sequence of bytes: none of its bytes may
// reach the terminal as a control code.
#pragma once
#include <cstddef>
#include <string>

// A zero-terminated code page 437 field of at most `size` bytes, each byte
// as the glyph the program's screen shows for it (control codes included).
std::string glyph_text(const char* field, size_t size);

// A zero-terminated code page 437 field of at most `size` bytes in UTF-8,
// the control codes kept as they are (JSON escapes them).
std::string field_as_utf8(const char* field, size_t size);

// Whether the character at `at` of a host text may not be shown or put in a
// name as it is: a byte that is not UTF-8, a C0 control, DEL, a C1 control
// in UTF-8, or a bidirectional control (U+202A to U+202E, U+2066 to
// U+2069). `length` is set to the bytes it takes (1 for a stray byte).
bool is_unsafe_character(const std::string& text, size_t at, size_t& length);

// A host text (a path) for a message on the terminal: only printable
// characters stay. Every unsafe character (is_unsafe_character) becomes
// '?', one for each.
std::string printable(const std::string& text);

// The text as a JSON string with its quotes. Bytes that are not UTF-8
// become U+FFFD, so the document stays valid; the control characters
// (C0, DEL, C1 and the bidirectional controls) are written as \u escapes.
std::string json_string(const std::string& utf8);

// The number of characters (not bytes) of a UTF-8 text.
size_t utf8_length(const std::string& text);
