#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"
#include "modules/reader_services.h"

namespace {

TEST(ScaleVolume64, ZeroToSixtyFourOntoTheByteScale) {
    const struct {
        uint8_t in, out;
    } cases[] = {{0, 0}, {1, 3}, {16, 63}, {32, 127}, {63, 251}, {64, 255}, {65, 3}, {255, 251}};
    for (const auto& c : cases) EXPECT_EQ(scale_volume64(c.in), c.out) << int(c.in);
}

class ServicesTest : public ModuleTest {
protected:
    void attach(const Bytes& bytes) {
        file = dos_open_read(write_temp_file(bytes, "SERVICES.BIN").c_str());
        ASSERT_NE(file, NO_FILE);
        module_attach(file);
    }
    void TearDown() override {
        if (file != NO_FILE) dos_close(file);
        ModuleTest::TearDown();
    }
    FileHandle file = NO_FILE;
};

TEST_F(ServicesTest, ReadsPastTheEndDeliverZerosAndMoveOn) {
    attach({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    module_seek(6);
    EXPECT_EQ(module_read(bytes, 8), 4u);
    const uint8_t expected[8] = {7, 8, 9, 10, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(module_tell(), 14u);
    EXPECT_EQ(read_be32(), 0u);
    module_seek(0xFFFFFFF0ull);
    EXPECT_EQ(read_le32(), 0u);
    module_seek(0);
    EXPECT_EQ(read_be32(), 0x01020304u);
    EXPECT_EQ(read_le32(), 0x08070605u);
}

struct FindTagCase {
    const char* what;
    uint32_t file_size;
    uint32_t tag_at;  // where the tag's first byte is written
    uint32_t start;
    bool found;
    uint32_t position_after;  // the byte after the tag, or where the search ended
};

class FindTag : public ServicesTest, public ::testing::WithParamInterface<FindTagCase> {};

TEST_P(FindTag, FindsTheTagWithinTheExaminedBytes) {
    const FindTagCase& c = GetParam();
    Bytes bytes(c.file_size, 'S');  // a near miss everywhere: the tag's own first letter
    std::memcpy(bytes.data() + c.tag_at, "SBOD", std::min<uint32_t>(4, c.file_size - c.tag_at));
    attach(bytes);
    module_seek(c.start);
    EXPECT_EQ(find_tag("SBOD"), c.found) << c.what;
    EXPECT_EQ(module_tell(), c.position_after) << c.what;
}

constexpr uint32_t BLOCK = 65534;

INSTANTIATE_TEST_SUITE_P(
    Boundaries, FindTag,
    ::testing::Values(
        FindTagCase{"in the first block", 1000, 100, 0, true, 104},
        FindTagCase{"right at the start", 1000, 20, 20, true, 24},
        FindTagCase{"begins before the start", 1000, 18, 20, false, 999},
        FindTagCase{"ends at the last byte", 1000, 996, 0, false, 999},
        FindTagCase{"ends one byte earlier", 1000, 995, 0, true, 999},
        FindTagCase{"straddles blocks 3+1", 3 * BLOCK, BLOCK - 3, 0, true, BLOCK + 1},
        FindTagCase{"straddles blocks 2+2", 3 * BLOCK, BLOCK - 2, 0, true, BLOCK + 2},
        FindTagCase{"straddles blocks 1+3", 3 * BLOCK, BLOCK - 1, 0, true, BLOCK + 3},
        FindTagCase{"last in a block", 3 * BLOCK, BLOCK - 4, 0, true, BLOCK},
        FindTagCase{"third block", 3 * BLOCK, 2 * BLOCK + 7, 0, true, 2 * BLOCK + 11},
        FindTagCase{"straddles from a started search", 3 * BLOCK, 100 + BLOCK - 2, 100, true, 100 + BLOCK + 2},
        // One byte beyond a full block is examined: the remainder block holds 3 bytes.
        FindTagCase{"across into a 3-byte block", BLOCK + 4, BLOCK - 1, 0, true, BLOCK + 3},
        FindTagCase{"only the last byte is missing", BLOCK + 3, BLOCK - 1, 0, false, BLOCK + 2},
        FindTagCase{"start at the last byte", 1000, 0, 999, false, 999},
        FindTagCase{"start beyond the end", 1000, 0, 5000, false, 5000}));

TEST_F(ServicesTest, OffsetsFromEndStackTheDataAtTheEnd) {
    attach(Bytes(1000, 0));
    sample_count = 3;
    SampleTable[0].length = 100;
    SampleTable[1].length = 0;
    SampleTable[2].length = 300;
    ModuleTable table{SampleTable, sample_table_capacity, sample_count, 0};
    offsets_from_end(table);
    EXPECT_EQ(SampleTable[2].file_offset, 700u);
    EXPECT_EQ(SampleTable[1].file_offset, 700u);  // an empty slot takes the next one's offset
    EXPECT_EQ(SampleTable[0].file_offset, 600u);
    offsets_from_end_before(table, 50);
    EXPECT_EQ(SampleTable[2].file_offset, 650u);
    EXPECT_EQ(SampleTable[0].file_offset, 550u);
}

struct SafeNameCase {
    const char* stored;
    const char* safe;
};

TEST(MakeFileNameSafe, NoSeparatorNoParentNoControlCode) {
    const SafeNameCase cases[] = {
        {"KICK.SMP", "KICK.SMP"},      {"../../etc", "______etc"},   {"a/b\\c", "a_b_c"},
        {"..", "__"},                   {"...", "__."},              {"a..b", "a__b"},
        {"bell\x07" "x", "bell_x"},     {"tab\tx", "tab_x"},         {"del\x7F", "del_"},
        {"\x82t\x82.smp", "\x82t\x82.smp"}, {".hidden", ".hidden"}, {"", ""},
    };
    for (const SafeNameCase& c : cases) {
        char name[13] = {};
        std::strncpy(name, c.stored, 12);
        make_file_name_safe(name);
        EXPECT_STREQ(name, c.safe) << c.stored;
    }
}

TEST(MakeFileNameSafe, BytesBehindTheTerminatorStayAsStored) {
    char name[13] = {'A', '\0', '/', '.', '.', 0x01};
    make_file_name_safe(name);
    const char expected[13] = {'A', '\0', '/', '.', '.', 0x01};
    EXPECT_EQ(std::memcmp(name, expected, sizeof name), 0);
}

}  // namespace
