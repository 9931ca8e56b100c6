// Every format written and read back: the entries point at the very bytes
// the writer stored, with the loop points it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module_test_support.h"

namespace {

class RoundTrip : public ModuleTest, public ::testing::WithParamInterface<ModuleWriter> {};

std::string writer_name(const ::testing::TestParamInfo<ModuleWriter>& info) {
    std::string name = info.param.format;
    for (char& c : name) if (c == ' ') c = '_';
    return "F" + name;
}

TEST_P(RoundTrip, EntriesPointAtTheSampleData) {
    const ModuleSpec layout = small_module_spec();
    const Bytes bytes = GetParam().write(layout);
    load(bytes, std::string("SONG") + GetParam().extension);
    const std::string format = GetParam().format;
    const bool fixed_slots = format == "MOD" || format == "STM" || format == "DSM";
    // PSM does not count a trailing chunk of 0 or 1 bytes.
    EXPECT_EQ(sample_count, fixed_slots ? 31 : format == "PSM" ? 2 : 3);
    for (int i = 0; i < 2; ++i) {
        const Bytes& data = layout.samples[i].data;
        ASSERT_EQ(entry(i).length, data.size()) << i;
        ASSERT_LE(entry(i).file_offset + data.size(), bytes.size()) << i;
        EXPECT_EQ(std::memcmp(bytes.data() + entry(i).file_offset, data.data(), data.size()), 0) << i;
    }
    EXPECT_EQ(entry(2).length, 0u);
    EXPECT_EQ(entry(0).loop_start, 16u);
    EXPECT_EQ(entry(0).loop_end, 64u);
    EXPECT_EQ(entry(0).looping, format == "OKT" ? 0 : 1);
    EXPECT_EQ(entry(1).looping, 0);
    if (format == "669") {
        EXPECT_STREQ(entry(0).name, "RAMP.SMP");
    } else if (format != "MED") {
        EXPECT_STREQ(entry(0).name, "looping ramp");
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip, ::testing::ValuesIn(all_module_writers()), writer_name);

}  // namespace
