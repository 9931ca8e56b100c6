#include <gtest/gtest.h>

#include <cstring>

#include "module_test_support.h"

namespace {

struct AmfCase {
    uint8_t version;
    uint8_t channels;
    uint16_t orders;
    size_t first_record;
};

class AmfVersions : public ModuleTest, public ::testing::WithParamInterface<AmfCase> {};

TEST_P(AmfVersions, RecordsStartWhereTheVersionSays) {
    const AmfCase& c = GetParam();
    ModuleSpec layout = small_module_spec();
    layout.amf_version = c.version;
    layout.amf_channels = c.channels;
    layout.order_count = c.orders;
    const Bytes bytes = write_amf(layout);
    ASSERT_EQ(find_bytes(bytes, "looping ramp"), c.first_record + 1);
    load(bytes);
    ASSERT_EQ(sample_count, 3);
    EXPECT_STREQ(entry(0).name, "looping ramp");
    EXPECT_STREQ(entry(0).file_name, "RAMP.SMP");
    EXPECT_EQ(entry(1).length, 32u);
    EXPECT_EQ(entry(1).looping, 0);  // loop start and end 0
    EXPECT_EQ(entry(0).volume, 191);
    EXPECT_EQ(entry(0).is_signed, 0);
    EXPECT_EQ(entry(0).rate, 8363u);
}

INSTANTIATE_TEST_SUITE_P(Versions, AmfVersions,
                         ::testing::Values(AmfCase{8, 4, 20, 200}, AmfCase{10, 4, 200, 1657}, AmfCase{11, 8, 3, 105},
                                           AmfCase{12, 6, 10, 193}, AmfCase{13, 4, 10, 155},
                                           AmfCase{14, 4, 10, 175}));

TEST_F(ModuleTest, AmfNamesAreCutAndFileNamesMadeSafe) {
    SampleSpec s = sample_of(10);
    s.name = "0123456789012345678901234567890";
    s.file_name = "/ETC/PASSWD";
    load(write_amf(module_of({s})));
    EXPECT_STREQ(entry(0).name, "0123456789012345678901234567");
    EXPECT_STREQ(entry(0).file_name, "_ETC_PASSWD");
}

TEST_F(ModuleTest, DsmHeaderSearchOnSixteenByteSteps) {
    const struct {
        uint32_t header_at;
        bool found;
    } cases[] = {{16, true}, {1248, true}, {1632, true}, {1250, false}, {1648, true}};
    for (const auto& c : cases) {
        ModuleSpec layout = small_module_spec();
        layout.dsm_header_offset = c.header_at;
        const Bytes bytes = write_dsm(layout);
        load(bytes);
        ASSERT_EQ(sample_count, 31);
        if (c.found) {
            EXPECT_STREQ(entry(0).name, "looping ramp") << c.header_at;
            EXPECT_EQ(entry(1).length, 32u) << c.header_at;
            EXPECT_EQ(std::memcmp(bytes.data() + entry(0).file_offset, layout.samples[0].data.data(), 64), 0);
        } else {
            // Read from 1648 all the same: not the headers the module has.
            EXPECT_STRNE(entry(0).name, "looping ramp") << c.header_at;
        }
    }
}

TEST_F(ModuleTest, DsmFields) {
    Bytes bytes = write_dsm(small_module_spec());
    const size_t header = 256;
    put_le16(bytes, header + 36, 0x0100);
    load(bytes);
    EXPECT_EQ(entry(0).file_offset, 4096u);
    EXPECT_EQ(entry(0).loop_start, 16u);
    EXPECT_EQ(entry(0).loop_end, 64u);
    EXPECT_EQ(entry(0).looping, 1);
    EXPECT_EQ(entry(1).looping, 0);
    EXPECT_EQ(entry(0).volume, 191);
    EXPECT_EQ(entry(0).is_signed, 1);
}

TEST_F(ModuleTest, PsmCountsUpToTheLastChunkLongerThanOneByte) {
    const struct {
        std::vector<uint32_t> lengths;
        uint16_t count;
    } cases[] = {
        {{5000, 0, 3000, 1, 0}, 3},
        {{0, 1, 0}, 0},
        {{1, 2}, 2},
        {{7}, 1},
    };
    for (const auto& c : cases) {
        ModuleSpec layout;
        for (uint32_t length : c.lengths) layout.samples.push_back(sample_of(length, 0x33));
        load(write_psm(layout));
        EXPECT_EQ(sample_count, c.count);
        // Dropped trailing chunks are filled in all the same.
        for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(entry(int(i)).length, c.lengths[i]);
    }
}

TEST_F(ModuleTest, PsmChunkFields) {
    SampleSpec s = sample_of(500, 0x44);
    s.name = "0123456789abcdefghijklmnopqrstuvwxyz";
    s.volume = 64;
    s.rate = 16726;
    s.looping = true;
    s.loop_start = 10;
    s.loop_end = 400;
    SampleSpec quiet = sample_of(20, 0x55);
    quiet.volume = 200;
    const Bytes bytes = write_psm(module_of({s, quiet}));
    load(bytes);
    ASSERT_EQ(sample_count, 2);
    const size_t tag = find_bytes(bytes, "DSMP");
    // The data begins 100 bytes after the tag: size, then the 96-byte header.
    EXPECT_EQ(entry(0).file_offset, tag + 4 + 100);
    EXPECT_EQ(bytes[entry(0).file_offset], 0x44);
    EXPECT_EQ(bytes[entry(1).file_offset], 0x55);
    EXPECT_STREQ(entry(0).name, "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(entry(0).volume, 128);
    EXPECT_EQ(entry(1).volume, 144);  // 400 modulo 256
    EXPECT_EQ(entry(0).rate, 16726u);
    EXPECT_EQ(entry(0).loop_start, 10u);
    EXPECT_EQ(entry(0).loop_end, 400u);
    EXPECT_EQ(entry(0).looping, 1);
    EXPECT_EQ(entry(1).looping, 0);
    EXPECT_EQ(entry(0).is_signed, 1);
    EXPECT_EQ(entry(0).packed, 4);  // PSM data is delta-coded
}

TEST_F(ModuleTest, PsmWithoutChunksAfter1084HasNoSamples) {
    load(write_mod(small_module_spec()));
    ASSERT_EQ(sample_count, 31);
    Bytes bytes = write_psm(ModuleSpec{});
    std::memcpy(bytes.data() + 500, "DSMP", 4);  // before 1084: not searched
    load(bytes);
    EXPECT_EQ(sample_count, 0);
}

}  // namespace
