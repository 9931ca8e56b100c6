// Modules beyond 2 GiB: their sample data lies past any 31-bit offset, and
// the file services and the save reach it; from 4 GiB on a module is too
// large for the table's 32-bit offsets and is refused as such.
#include <unistd.h>

#include "export/save_sample.h"
#include "export_fixture.h"
#include "fixtures/mended_layouts.h"
#include "fixtures/module_writers.h"
#include "ui/sample_saving.h"

namespace {

constexpr uint64_t GIB = uint64_t(1) << 30;

// A module whose one sample, named FAR.SMP, lies at the very end of a
// file of `size` bytes (see write_stretched_amf).
void write_stretched_module(const std::string& path, const Bytes& sample, uint64_t size) {
    SampleSpec s;
    s.file_name = "FAR.SMP";
    s.data = sample;
    ASSERT_TRUE(write_stretched_amf(path, s, size));
}

Bytes pattern(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 13 + 5);
    return bytes;
}

TEST_F(ExportTest, ModuleOfThreeGibibytesLoadsAndSavesItsSampleFromTheEnd) {
    const Bytes sample = pattern(70000);
    const std::string path = dir + "/big.amf";
    write_stretched_module(path, sample, 3 * GIB);
    std::snprintf(module_file_name, sizeof module_file_name, "%s", path.c_str());
    ASSERT_EQ(load_module(), LOAD_OK);
    ASSERT_EQ(sample_count, 1);
    EXPECT_EQ(SampleTable[0].file_offset, uint32_t(3 * GIB - sample.size()));
    ASSERT_EQ(save_sample(0), 0) << status_line_text();
    EXPECT_EQ(read_host_file(out_path("FAR.SMP")), sample);
}

TEST_F(ExportTest, ModuleOfFourGibibytesIsTooLargeAndTheLoadedOneStays) {
    open_module(Bytes(10, 1));
    const FileHandle loaded = module_file;
    const Bytes sample = pattern(100);
    struct Case {
        uint64_t size;
        uint16_t result;
    } cases[] = {{4 * GIB - 1, LOAD_OK}, {4 * GIB, LOAD_TOO_LARGE}, {5 * GIB, LOAD_TOO_LARGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir + "/edge.amf";
        write_stretched_module(path, sample, c.size);
        std::snprintf(module_file_name, sizeof module_file_name, "%s", path.c_str());
        const FileHandle before = module_file;
        ASSERT_EQ(load_module(), c.result);
        if (c.result == LOAD_OK) {
            EXPECT_EQ(SampleTable[0].file_offset, uint32_t(c.size - sample.size()));
            if (before != loaded) dos_close(before);
        } else {
            EXPECT_EQ(module_file, before);
        }
        std::remove(path.c_str());
    }
    if (module_file != loaded) dos_close(loaded);
}

}  // namespace
