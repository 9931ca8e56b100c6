// The greetings text of the credits roll.
#pragma once

// Plain code page 437 text: every line ends in carriage return and line feed,
// and a '}' marks the end (the line end after it is never read). The roll's
// strip in text memory has room for at most 153 lines of at most 79
// characters.
extern const char credits_text[];
