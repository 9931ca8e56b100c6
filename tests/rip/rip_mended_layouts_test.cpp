// The ripper on modules whose data a reader stacking it at the end of the
// file would miss: each sample saves the bytes the module holds for it, a
// sample the module does not hold whole is refused.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/mended_layouts.h"
#include "rip/rip_process.h"

void PrintTo(const MendedLayout& layout, std::ostream* out) { *out << layout.name; }

namespace {

class RipMendedLayouts : public ::testing::TestWithParam<MendedLayout> {
protected:
    ScratchFolder scratch;
};

std::string layout_name(const ::testing::TestParamInfo<MendedLayout>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(uint8_t(c)) ? c : '_';
    return name;
}

TEST_P(RipMendedLayouts, EverySampleSavesItsOwnBytes) {
    const MendedLayout& layout = GetParam();
    const std::string module = "in/SONG." + layout.format.substr(0, 3);
    scratch.write(module, layout.bytes);
    const ProcessResult r = run_rip({"--signed", "-f", "raw", "-o", "out", module}, scratch.path());
    bool all_whole = true;
    // These layouts hold their samples in the first slots, under the
    // default names SONG00, SONG01, ...
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        const MendedSample& sample = layout.samples[i];
        const std::string saved = "out/SONG0" + std::to_string(i);
        SCOPED_TRACE(saved);
        if (!sample.whole) {
            all_whole = false;
            EXPECT_FALSE(std::filesystem::exists(scratch.at(saved)));
            EXPECT_NE(r.err.find("Sample " + std::to_string(i) + " needs"), std::string::npos) << r.err;
            continue;
        }
        Bytes expected = sample.data;
        if (!sample.is_signed) {
            for (uint8_t& b : expected) b ^= 0x80;
        }
        EXPECT_TRUE(scratch.read(saved) == expected);
    }
    EXPECT_EQ(r.status, all_whole ? 0 : 1) << r.err;
}

// The formats that keep the default sample file names (the others take
// the module's own, which these layouts leave blank).
std::vector<MendedLayout> layouts_with_default_names() {
    std::vector<MendedLayout> layouts;
    for (const MendedLayout& layout : mended_layouts()) {
        if (layout.format == "MOD" || layout.format == "STM" || layout.format == "S3M" || layout.format == "MTM") {
            layouts.push_back(layout);
        }
    }
    return layouts;
}

INSTANTIATE_TEST_SUITE_P(Layouts, RipMendedLayouts, ::testing::ValuesIn(layouts_with_default_names()), layout_name);

}  // namespace
