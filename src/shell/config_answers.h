// Reading the configuration dialogue's answers: single keys from a set, and
// numbers typed as text.
#pragma once
#include <cstdint>

// Reads console keys without echo until one of `accepted` comes and returns
// it. Other keys, extended keys included, are ignored. Returns -1 when the
// input has ended, so a question that can never be answered does not wait
// forever.
int read_choice(const char* accepted);

// The answers are read as the C library's "%lx" and "%d" read them: leading
// white space, an optional sign, then digits (and for hex an optional "0x").
// False when there is no digit; the value then stays as it was. A minus sign
// gives the value's negation in the unsigned width, as "%lx" does.
bool parse_hex_answer(const char* text, uint32_t& value);
bool parse_decimal_answer(const char* text, int32_t& value);
