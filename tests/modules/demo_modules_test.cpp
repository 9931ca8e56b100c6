// The demo modules the build writes load as what they are.
#include <gtest/gtest.h>

#include <cstdio>

#include "module_test_support.h"

namespace {

struct DemoCase {
    const char* file;
    uint16_t count;
};

class DemoModules : public ModuleTest, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoModules, LoadWithTheirFourSamples) {
    const DemoCase& c = GetParam();
    std::snprintf(module_file_name, sizeof module_file_name, "%s/demo/%s", WAVEPICK_BINARY_DIR, c.file);
    ASSERT_EQ(load_module(), LOAD_OK) << module_file_name;
    EXPECT_EQ(sample_count, c.count);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SampleTable[i].length, 8192u) << i;
    // The one without a name (669 shows its file name field as the name).
    EXPECT_STREQ(SampleTable[3].name, std::string(c.file) == "DEMO.669" ? "NOISE.SMP" : "");
    const bool dmf = std::string(c.file) == "DEMO.DMF";
    const bool psm = std::string(c.file) == "DEMO.PSM";
    EXPECT_EQ(SampleTable[3].packed, dmf || psm ? 4 : 0);
    EXPECT_EQ(SampleTable[0].packed, psm ? 4 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DemoModules,
    ::testing::Values(DemoCase{"DEMO.MOD", 31}, DemoCase{"DEMO.S3M", 4}, DemoCase{"VARIANT.S3M", 4},
                      DemoCase{"DEMO.STM", 31}, DemoCase{"DEMO.669", 4}, DemoCase{"DEMO.MTM", 4},
                      DemoCase{"DEMO.ULT", 4}, DemoCase{"DEMO.FAR", 4}, DemoCase{"DEMO.AMF", 4},
                      DemoCase{"DEMO.DSM", 31}, DemoCase{"DEMO.PSM", 4}, DemoCase{"DEMO.MED", 4},
                      DemoCase{"DEMO.DMF", 4}, DemoCase{"DEMO.OKT", 4}));

}  // namespace
