#include "ui/mass_save.h"

#include "export/save_sample.h"
#include "export_fixture.h"

namespace {

struct MassSaveCase {
    const char* what;
    std::vector<int> tagged;
    std::vector<int> empty;  // entries of length 0
    std::vector<int> written;
};

class MassSaveTest : public ExportTest, public ::testing::WithParamInterface<MassSaveCase> {
public:
    // Seven samples S0 to S6 of ten bytes, each byte the entry's index.
    void seven_samples() {
        Bytes module;
        for (int i = 0; i < 7; ++i) module.insert(module.end(), 10, uint8_t(i));
        open_module(module);
        for (int i = 0; i < 7; ++i) {
            std::string file_name = std::string("S").append(std::to_string(i));
            entry_at(i, "sample", file_name.c_str(), uint32_t(i * 10), 10);
        }
    }
};

TEST_P(MassSaveTest, SavesTheTaggedAndUntagsAll) {
    const MassSaveCase& c = GetParam();
    seven_samples();
    for (int i : c.tagged) SampleTable[i].tagged = 1;
    for (int i : c.empty) SampleTable[i].length = 0;
    save_format = SAVE_WAV;
    list_drawn_index = 0;

    mass_save();

    for (int i = 0; i < 7; ++i) {
        std::string path = out_path("S" + std::to_string(i));
        bool expected = std::find(c.written.begin(), c.written.end(), i) != c.written.end();
        EXPECT_EQ(std::filesystem::exists(path), expected) << path;
        if (expected) {
            SoxInfo info = sox_info(path);
            EXPECT_TRUE(info.read) << info.text;
            EXPECT_EQ(info.samples, 10);
            Bytes file = read_host_file(path);
            ASSERT_EQ(file.size(), 54u);
            EXPECT_EQ(file[44], uint8_t(i));
        }
        EXPECT_EQ(SampleTable[i].tagged, 0) << i;
    }
    EXPECT_EQ(list_drawn_index, LIST_REDRAW_MARKER);
    // The full redraw that follows the key frees the status line.
    update_list();
    EXPECT_EQ(status_line_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tags, MassSaveTest,
    ::testing::Values(MassSaveCase{"TwoAndFive", {2, 5}, {}, {2, 5}}, MassSaveCase{"NoneTagged", {}, {}, {}},
                      MassSaveCase{"RefusedSaveDoesNotStopTheOthers", {1, 3, 4}, {3}, {1, 4}},
                      MassSaveCase{"AllTagged", {0, 1, 2, 3, 4, 5, 6}, {}, {0, 1, 2, 3, 4, 5, 6}}),
    [](const ::testing::TestParamInfo<MassSaveCase>& info) { return std::string(info.param.what); });

TEST_F(MassSaveTest, LaterSampleOfTheSameNameIsTheOneThatRemains) {
    seven_samples();
    std::strcpy(SampleTable[2].file_name, "SAME");
    std::strcpy(SampleTable[5].file_name, "SAME");
    SampleTable[2].tagged = 1;
    SampleTable[5].tagged = 1;
    mass_save();
    EXPECT_EQ(read_host_file(out_path("SAME")), Bytes(10, 5));
}

TEST_F(MassSaveTest, EntriesBeyondTheCountAreLeftAlone) {
    seven_samples();
    sample_count = 3;
    SampleTable[4].tagged = 1;
    mass_save();
    EXPECT_FALSE(std::filesystem::exists(out_path("S4")));
}

}  // namespace
