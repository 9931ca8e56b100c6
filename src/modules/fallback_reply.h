// The message a library helper sends back about one module libxmp read:
// the result and the FallbackModule, as bytes. Reading it back checks it
// as the outside input it is (the helper ran a library on a hostile file):
// every count, size and length against the bytes there are and against
// what the sample table can take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/xmp_fallback.h"

// The longest text (format, title, name) a message carries.
constexpr uint32_t FALLBACK_TEXT_LIMIT = 1024;

void encode_fallback_reply(uint16_t result, const FallbackModule& module, std::vector<uint8_t>& out);

// Fills `result` and `module` from a message; false (and both left empty)
// when the bytes are not one whole, consistent message: a result that is
// no known one, samples with an error, a text too long, more samples than
// the largest table holds or than the module counts, indices out of order,
// a width other than 8 or 16 bits, a channel count other than 1, data
// whose size is not its frames', a loop beyond the frames, bytes left over.
bool decode_fallback_reply(const uint8_t* bytes, size_t size, uint16_t& result, FallbackModule& module);
