#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"

namespace {

SampleSpec instrument(const char* file_name, uint32_t length, uint32_t loop_start, uint32_t loop_end, bool flag) {
    SampleSpec s = sample_of(length, 0x22);
    s.file_name = file_name;
    s.name = "instrument";
    s.loop_start = loop_start;
    s.loop_end = loop_end;
    s.looping = flag;
    s.rate = 22050;
    s.volume = 32;
    return s;
}

struct S3mCase {
    const char* what;
    Bytes (*write)(const ModuleSpec&);
};

class BothS3mLayouts : public ModuleTest, public ::testing::WithParamInterface<S3mCase> {};

TEST_P(BothS3mLayouts, InstrumentFields) {
    ModuleSpec layout = module_of({instrument("KICK.SMP", 300, 10, 200, true), instrument("", 50, 0, 0, false)});
    layout.order_count = 5;  // the variant's table lies at 2 * 5 + 64 = 74, rounded to 80
    layout.s3m_signed = true;
    const Bytes bytes = GetParam().write(layout);
    load(bytes, "SONG.S3M");
    ASSERT_EQ(sample_count, 2);
    EXPECT_STREQ(entry(0).file_name, "KICK.SMP");
    EXPECT_STREQ(entry(1).file_name, "SONG01");  // an empty DOS name keeps the default
    EXPECT_STREQ(entry(0).name, "instrument");
    EXPECT_EQ(entry(0).length, 300u);
    EXPECT_EQ(entry(0).loop_start, 10u);
    EXPECT_EQ(entry(0).loop_end, 200u);
    EXPECT_EQ(entry(0).looping, 1);
    EXPECT_EQ(entry(0).rate, 22050u);
    EXPECT_EQ(entry(0).volume, 127);
    EXPECT_EQ(entry(0).is_signed, 1);
    EXPECT_EQ(bytes[entry(1).file_offset], 0x22);
    EXPECT_EQ(entry(1).file_offset % 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BothS3mLayouts,
                         ::testing::Values(S3mCase{"S3M", write_s3m}, S3mCase{"variant", write_s3m_variant}));

TEST_F(ModuleTest, S3mSignednessComesFromTheFileFormatWord) {
    const struct {
        uint8_t format_byte, is_signed;
    } cases[] = {{1, 1}, {2, 0}, {3, 1}, {0, 0}};
    for (const auto& c : cases) {
        Bytes bytes = write_s3m(small_module_spec());
        bytes[42] = c.format_byte;
        load(bytes);
        for (int i = 0; i < sample_count; ++i) EXPECT_EQ(entry(i).is_signed, c.is_signed) << int(c.format_byte);
    }
}

TEST_F(ModuleTest, S3mPointersAreParagraphs) {
    // The instrument at paragraph 0x0050 (offset 1280), its data at paragraph
    // 0x1234 with a top byte that is ignored.
    Bytes bytes = write_s3m(module_of({instrument("A.SMP", 10, 0, 0, false)}));
    const uint16_t orders = 2;
    bytes.resize(1280 + 80, 0);
    const size_t header = size_t(bytes[96 + orders] | (bytes[97 + orders] << 8)) * 16;
    std::memcpy(bytes.data() + 1280, bytes.data() + header, 80);
    put_le16(bytes, 96 + orders, 0x0050);
    bytes[1280 + 13] = 0x7F;
    put_le16(bytes, 1280 + 14, 0x1234);
    load(bytes);
    EXPECT_STREQ(entry(0).file_name, "A.SMP");
    EXPECT_EQ(entry(0).file_offset, 74560u);
}

TEST_F(ModuleTest, S3mHighPointersReachTheFirstMegabyte) {
    Bytes bytes = write_s3m(module_of({instrument("A.SMP", 10, 0, 0, false)}));
    const size_t header = size_t(bytes[98] | (bytes[99] << 8)) * 16;
    const Bytes copy(bytes.begin() + long(header), bytes.begin() + long(header) + 80);
    bytes.resize(0x8000 * 16 + 80, 0);
    std::memcpy(bytes.data() + 0x8000 * 16, copy.data(), 80);
    put_le16(bytes, 98, 0x8000);
    put_le16(bytes, 0x8000 * 16 + 14, 0xFFFF);
    load(bytes);
    EXPECT_STREQ(entry(0).file_name, "A.SMP");
    EXPECT_EQ(entry(0).file_offset, 1048560u);
}

TEST_F(ModuleTest, S3mLoopFlagWithoutLoopPoints) {
    const ModuleSpec layout = module_of({instrument("A.SMP", 10, 0, 0, true)});
    load(write_s3m(layout));
    EXPECT_EQ(entry(0).looping, 1);
    load(write_s3m_variant(layout));
    EXPECT_EQ(entry(0).looping, 0);
    EXPECT_EQ(entry(0).is_signed, 1);  // the variant's data is always signed
}

TEST_F(ModuleTest, S3mFileNamesFromTheModuleAreMadeSafe) {
    load(write_s3m(module_of({instrument("../../x", 10, 0, 0, false), instrument("a/b\x01.smp", 10, 0, 0, false)})));
    EXPECT_STREQ(entry(0).file_name, "______x");
    EXPECT_STREQ(entry(1).file_name, "a_b_.smp");
}

TEST_F(ModuleTest, S3mVariantPointerTable) {
    const struct {
        uint16_t orders;
        size_t table;
    } cases[] = {{5, 80}, {8, 80}, {0, 64}, {9, 96}};
    for (const auto& c : cases) {
        ModuleSpec layout = module_of({instrument("A.SMP", 10, 0, 0, false)});
        layout.order_count = c.orders;
        const Bytes bytes = write_s3m_variant(layout);
        // The writer places the table where the reader expects it; a mismatch
        // would read a zero pointer and another header.
        EXPECT_NE(bytes[c.table] | bytes[c.table + 1], 0) << c.orders;
        load(bytes);
        EXPECT_STREQ(entry(0).file_name, "A.SMP") << c.orders;
    }
}

TEST_F(ModuleTest, StmRecords) {
    const struct {
        uint32_t length;
        uint32_t loop_start, loop_end;
        bool looping;
        uint32_t listed_length;
        uint8_t listed_looping;
    } cases[] = {
        // The paragraphs' filler is not part of the sample.
        {1000, 0, 0, false, 1000, 0},  // written as 0 / 65535
        {1024, 0, 1000, true, 1024, 1},
        {1, 0, 0, false, 1, 0},
        {0, 0, 0, false, 0, 0},
        {17, 4, 10, true, 17, 1},
    };
    ModuleSpec layout;
    for (const auto& c : cases) {
        SampleSpec s = sample_of(c.length);
        s.loop_start = c.loop_start;
        s.loop_end = c.loop_end;
        s.looping = c.looping;
        s.rate = 8448;
        s.volume = 64;
        s.name = "STM sample";
        layout.samples.push_back(s);
    }
    const Bytes bytes = write_stm(layout);
    load(bytes);
    ASSERT_EQ(sample_count, 31);
    uint32_t offset = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entry(int(i)).length, cases[i].listed_length) << i;
        EXPECT_EQ(entry(int(i)).looping, cases[i].listed_looping) << i;
        EXPECT_EQ(entry(int(i)).rate, 8448u);
        EXPECT_EQ(entry(int(i)).volume, 255);
        EXPECT_STREQ(entry(int(i)).name, "STM sample");
        if (i == 0) offset = entry(0).file_offset;
        // Each where its record's paragraph says: here one after the other.
        if (cases[i].length > 0) {
            EXPECT_EQ(entry(int(i)).file_offset, offset) << i;
        }
        offset += (cases[i].length + 15) / 16 * 16;
    }
    EXPECT_EQ(entry(0).file_offset % 16, 0u);
    EXPECT_EQ(entry(0).loop_end, 65535u);
    EXPECT_EQ(entry(4).file_offset + 17 + 15, bytes.size());
    EXPECT_EQ(entry(30).length, 0u);
}

TEST_F(ModuleTest, StmNameTakesTheFourteenBytesAsStored) {
    Bytes bytes = write_stm(ModuleSpec{});
    std::memcpy(bytes.data() + 48, "ABCDEFGH.SMP\0\x05", 14);
    load(bytes);
    const char expected[15] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'S', 'M', 'P', 0, 5, 0};
    EXPECT_EQ(std::memcmp(entry(0).name, expected, sizeof expected), 0);
    EXPECT_STREQ(entry(0).name, "ABCDEFGH.SMP");
}

}  // namespace
