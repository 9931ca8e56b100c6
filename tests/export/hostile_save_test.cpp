// Saving into output folders set against the save: every byte lands in
// the sample's own file or nowhere, and the status line says which.
#include <filesystem>

#include "export/save_sample.h"
#include "export_fixture.h"
#include "fixtures/hostile_folders.h"
#include "ui/sample_saving.h"

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class HostileFolderSave : public ExportTest, public ::testing::WithParamInterface<HostileFolderCase> {};

TEST_P(HostileFolderSave, BytesLandOnlyInTheSamplesOwnFile) {
    open_module(hostile_sample_bytes());
    entry_at(0, "hostile", "SONG00", 0, uint32_t(HOSTILE_SAMPLE_BYTES));
    const std::string root = dir + "/scratch";
    std::filesystem::create_directories(root);
    PreparedFolder prepared = GetParam().prepare(root);
    const bool relative = prepared.output_folder[0] != '/';
    set_output_dir((relative ? root + "/" + prepared.output_folder : prepared.output_folder) + "/");

    EXPECT_EQ(save_sample(0), prepared.saved ? 0 : 1);

    std::string line = status_line_text();
    if (prepared.saved) {
        EXPECT_EQ(line, "`hostile' -> SONG00 [Raw] (200000)..Done.");
    } else {
        EXPECT_TRUE(ends_with(line, prepared.screen_end)) << line;
    }
    if (relative) {
        EXPECT_EQ(folder_snapshot(root), prepared.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFolderSave, ::testing::ValuesIn(hostile_folder_cases()),
                         [](const ::testing::TestParamInfo<HostileFolderCase>& info) {
                             return std::string(info.param.title);
                         });

}  // namespace
