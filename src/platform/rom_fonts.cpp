// Placeholder shapes until the drawn glyph set lands: every code a distinct
// pattern of its own bits, so a redefined glyph is still told from the ROM's.
#include "platform/rom_fonts.h"

namespace {

struct Fonts {
    uint8_t tall[256 * 16];
    uint8_t short_[256 * 8];
    Fonts() {
        for (int c = 0; c < 256; ++c) {
            for (int r = 0; r < 16; ++r) tall[c * 16 + r] = (r == 0 || r >= 14) ? 0 : uint8_t(c);
            for (int r = 0; r < 8; ++r) short_[c * 8 + r] = r == 7 ? 0 : uint8_t(c);
        }
    }
};
const Fonts& fonts() {
    static const Fonts f;
    return f;
}

}  // namespace

const uint8_t* rom_font_8x16() { return fonts().tall; }
const uint8_t* rom_font_8x8() { return fonts().short_; }
