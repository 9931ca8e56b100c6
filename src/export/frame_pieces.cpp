/*
 * Pulls a known number of frames through one reused buffer, handing each piece on before asking
 * for the next.
 */
#include "export/frame_pieces.h"

#include <vector>

namespace {

constexpr uint32_t PIECE_FRAMES = 1u << 14;

}  // namespace

bool take_frame_pieces(const FrameSource& source, uint64_t frames, uint8_t channels, const FramePieceTaker& take,
                       std::string& error) {
    std::vector<int32_t> values(size_t(PIECE_FRAMES) * channels);
    uint64_t left = frames;
    while (left > 0) {
        const uint32_t wanted = left < PIECE_FRAMES ? uint32_t(left) : PIECE_FRAMES;
        const int64_t got = source(values.data(), wanted);
        // A short piece is fine and the loop asks again; 0 before the count is met, or more than
        // asked, ends the walk.
        if (got <= 0 || uint64_t(got) > wanted) {
            error = got < 0 ? "the module could not be read" : "the module ends early";
            return false;
        }
        if (!take(values.data(), uint32_t(got))) return false;
        left -= uint64_t(got);
    }
    return true;
}
