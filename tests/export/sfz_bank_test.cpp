// The regions of a bank: tuned so that their key plays the module's pitch.
#include "export/sfz_bank.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SfzBank, KeyTransposeAndTuneFollowTheUnityPitch) {
    struct Case {
        double unity_pitch;
        const char* tuning;
    };
    // A file that sounds an eighth of a semitone flat (a MOD's finetune
    // +1 at 8,363 Hz) is tuned up 13 cents; one an octave and a bit high
    // is transposed down.
    const Case cases[] = {
        {60.0, "transpose=0 tune=0 "},
        {59.875, "transpose=0 tune=13 "},
        {72.3, "transpose=-12 tune=-30 "},
        {60.6, "transpose=-1 tune=40 "},
    };
    for (const Case& c : cases) {
        BankSample sample;
        sample.file = "a b.wav";
        sample.metadata.unity_pitch = c.unity_pitch;
        const std::string text = sfz_bank_text("m", {sample});
        EXPECT_NE(text.find(std::string("pitch_keycenter=36 ") + c.tuning), std::string::npos) << text;
        EXPECT_NE(text.find("sample=a b.wav\n"), std::string::npos) << text;
    }
    EXPECT_EQ(sfz_key_of(0), 36);
    EXPECT_EQ(sfz_key_of(91), 127);
    EXPECT_EQ(sfz_key_of(92), 36);
}

}  // namespace
