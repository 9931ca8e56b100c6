// Modules whose data a reader stacking it at the end of the file would
// miss (bytes after the data, a file cut short, STM data out of order,
// ADPCM-packed samples), loaded from a file as both programs load them and
// saved: every sample saves the bytes the module holds for it, or is refused.
#include <gtest/gtest.h>

#include "export/export_fixture.h"
#include "export/save_sample.h"
#include "fixtures/mended_layouts.h"
#include "fixtures/module_writers.h"
#include "ui/sample_saving.h"

void PrintTo(const MendedLayout& layout, std::ostream* out) { *out << layout.name; }

namespace {

class MendedLayoutSave : public ExportTest, public ::testing::WithParamInterface<MendedLayout> {};

std::string layout_name(const ::testing::TestParamInfo<MendedLayout>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(uint8_t(c)) ? c : '_';
    return name;
}

TEST_P(MendedLayoutSave, EverySampleSavesItsOwnBytes) {
    const MendedLayout& layout = GetParam();
    const std::string path = dir + "/MENDED." + layout.format.substr(0, 3);
    write_host_file(path, layout.bytes);
    std::snprintf(module_file_name, sizeof module_file_name, "%s", path.c_str());
    ASSERT_EQ(load_module(), LOAD_OK);
    size_t next = 0;
    for (int i = 0; i < sample_count; ++i) {
        if (SampleTable[i].length == 0) continue;
        ASSERT_LT(next, layout.samples.size()) << "entry " << i;
        const MendedSample& expected = layout.samples[next++];
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(SampleTable[i].length, expected.data.size());
        std::snprintf(SampleTable[i].file_name, sizeof SampleTable[i].file_name, "OUT%02d", i);
        save_format = SAVE_RAW;
        signed_output = expected.is_signed ? 1 : 0;
        const std::string saved = out_path(SampleTable[i].file_name);
        if (!expected.whole) {
            EXPECT_EQ(save_sample(uint16_t(i)), 1);
            EXPECT_NE(status_line_text().find("needs"), std::string::npos) << status_line_text();
            EXPECT_FALSE(std::filesystem::exists(saved));
            continue;
        }
        ASSERT_EQ(save_sample(uint16_t(i)), 0) << status_line_text();
        EXPECT_TRUE(read_host_file(saved) == expected.data);
    }
    EXPECT_EQ(next, layout.samples.size());
}

INSTANTIATE_TEST_SUITE_P(Layouts, MendedLayoutSave, ::testing::ValuesIn(mended_layouts()), layout_name);

}  // namespace
