#include "export/save_sample.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "export/sample_headers.h"
#include "export_fixture.h"
#include "fixtures/module_writers.h"
#include "ui/sample_saving.h"

namespace {

void put(Bytes& bytes, size_t offset, std::initializer_list<uint8_t> values) {
    for (uint8_t value : values) bytes[offset++] = value;
}

void put_text(Bytes& bytes, size_t offset, const char* text) {
    for (; *text != 0; ++text) bytes[offset++] = uint8_t(*text);
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The sample every format case saves, and the header bytes each format must
// give for it.
constexpr uint8_t SOURCE[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x40};
constexpr uint8_t TURNED[] = {0x80, 0x81, 0xFF, 0x00, 0x01, 0x7E, 0x7F, 0xC0};

void describe_piano(SampleEntry& entry) {
    entry.loop_start = 2;
    entry.loop_end = 6;
    entry.rate = 22050;
    entry.volume = 200;
    entry.looping = 1;
}

Bytes piano_header(uint8_t format) {
    Bytes h;
    switch (format) {
        case SAVE_ST3:
            h.assign(80, 0);
            put(h, 0, {1});
            put_text(h, 1, "PIANO.SMP");
            put(h, 14, {5, 0});
            put(h, 16, {8, 0, 0, 0});
            put(h, 20, {2, 0, 0, 0});
            put(h, 24, {6, 0, 0, 0});
            put(h, 28, {50});
            put(h, 31, {1});
            put(h, 32, {0x22, 0x56, 0, 0});
            put(h, 36, {0x76, 0x19, 0xDA, 0x42});
            put_text(h, 48, "Bright Piano");
            put_text(h, 76, "SCRS");
            break;
        case SAVE_FAR:
            h.assign(55, 0);
            put(h, 0, {'F', 'S', 'M', 0xFE});
            put_text(h, 4, "Bright Piano");
            put(h, 36, {0x0A, 0x0D, 0x1A});
            put(h, 39, {8, 0, 0, 0});
            put(h, 44, {15});
            put(h, 45, {2, 0, 0, 0});
            put(h, 49, {6, 0, 0, 0});
            put(h, 54, {8});
            break;
        case SAVE_XTRACKER:
            h.assign(55, 0);
            put_text(h, 0, "DDSF");
            put(h, 4, {1});
            put_text(h, 5, "Bright Piano");
            put(h, 35, {8, 0, 0, 0});
            put(h, 39, {2, 0, 0, 0});
            put(h, 43, {6, 0, 0, 0});
            put(h, 47, {0x22, 0x56});
            put(h, 49, {200, 1});
            break;
        case SAVE_WAV:
            h.assign(44, 0);
            put_text(h, 0, "RIFF");
            put(h, 4, {44, 0, 0, 0});
            put_text(h, 8, "WAVEfmt ");
            put(h, 16, {16, 0, 0, 0, 1, 0, 1, 0});
            put(h, 24, {0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0});
            put(h, 32, {1, 0, 8, 0});
            put_text(h, 36, "data");
            put(h, 40, {8, 0, 0, 0});
            break;
        case SAVE_VOC:
            h.assign(32, 0);
            put_text(h, 0, "Creative Voice File\x1A");
            put(h, 20, {26, 0, 0x0A, 0x01, 0x29, 0x11});
            put(h, 26, {1, 10, 0, 0});
            put(h, 30, {211, 0});
            break;
        default: break;  // raw: no header
    }
    return h;
}

struct FormatCase {
    uint8_t format;
    uint8_t source_signed;
    uint8_t output_signed;
};

std::string format_case_name(const ::testing::TestParamInfo<FormatCase>& info) {
    static const char* const names[] = {"Raw", "St3", "Far", "XTracker", "Wav", "Voc"};
    return std::string(names[info.param.format]) + (info.param.source_signed ? "_FromSigned" : "_FromUnsigned") +
           (info.param.output_signed ? "_ToSigned" : "_ToUnsigned");
}

class SaveFormatTest : public ExportTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SaveFormatTest, WritesHeaderThenConvertedData) {
    const FormatCase& c = GetParam();
    Bytes module = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    module.insert(module.end(), std::begin(SOURCE), std::end(SOURCE));
    module.push_back(0x99);  // the next sample's first byte is not copied
    open_module(module);
    SampleEntry& entry = entry_at(0, "Bright Piano", "PIANO.SMP", 5, sizeof SOURCE);
    describe_piano(entry);
    entry.is_signed = c.source_signed;
    save_format = c.format;
    signed_output = c.output_signed;

    EXPECT_EQ(save_sample(0), 0);

    Bytes expected = piano_header(c.format);
    if (c.source_signed == c.output_signed) {
        expected.insert(expected.end(), std::begin(SOURCE), std::end(SOURCE));
    } else {
        expected.insert(expected.end(), std::begin(TURNED), std::end(TURNED));
    }
    if (c.format == SAVE_VOC) expected.push_back(0);  // the terminator block
    std::string path = out_path("PIANO.SMP");
    EXPECT_EQ(read_host_file(path), expected);

    static const char* const tags[] = {"Raw", "ST3", "Frandole", "X-Tracker", "WAV", "VOC"};
    std::string size = c.format == SAVE_ST3 ? "88" : "8";
    EXPECT_EQ(status_line_text(), std::string("`Bright Piano' -> PIANO.SMP [") + tags[c.format] + "] (" + size + ")..Done.");

    if (c.format == SAVE_WAV || c.format == SAVE_VOC) {
        SoxInfo info = sox_info(path);
        ASSERT_TRUE(info.read) << info.text;
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.bits, 8);
        EXPECT_EQ(info.samples, 8);
        // The VOC time constant 211 stands for 1,000,000 / 45 Hz.
        EXPECT_EQ(info.rate, c.format == SAVE_WAV ? 22050 : 22222);
    }
}

std::vector<FormatCase> every_format_case() {
    std::vector<FormatCase> cases;
    for (uint8_t format = 0; format < SAVE_FORMAT_COUNT; ++format)
        for (uint8_t source = 0; source < 2; ++source)
            for (uint8_t output = 0; output < 2; ++output) cases.push_back({format, source, output});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SaveFormatTest, ::testing::ValuesIn(every_format_case()),
                         format_case_name);

// Header fields whose values are converted or cut.
struct HeaderFieldCase {
    const char* what;
    uint8_t format;
    std::function<void(SampleEntry&)> change;
    size_t offset;
    Bytes bytes;
};

class HeaderFieldTest : public ExportTest, public ::testing::WithParamInterface<HeaderFieldCase> {};

TEST_P(HeaderFieldTest, StoresTheFieldAsTheFormatWantsIt) {
    const HeaderFieldCase& c = GetParam();
    open_module(Bytes(16, 0x80));
    SampleEntry& entry = entry_at(0, "x", "OUT", 0, 16);
    c.change(entry);
    save_format = c.format;
    ASSERT_EQ(save_sample(0), 0);
    Bytes file = read_host_file(out_path(entry.file_name));
    ASSERT_GE(file.size(), c.offset + c.bytes.size());
    EXPECT_EQ(Bytes(file.begin() + long(c.offset), file.begin() + long(c.offset + c.bytes.size())), c.bytes);
}

Bytes text_bytes(const char* text, size_t count) {
    Bytes bytes(count, 0);
    for (size_t i = 0; i < count && text[i] != 0; ++i) bytes[i] = uint8_t(text[i]);
    return bytes;
}

const char* const NAME_32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderFieldTest,
    ::testing::Values(
        HeaderFieldCase{"St3FullVolume", SAVE_ST3, [](SampleEntry& e) { e.volume = 255; }, 28, {63}},
        HeaderFieldCase{"St3Volume64", SAVE_ST3, [](SampleEntry& e) { e.volume = 64; }, 28, {16}},
        HeaderFieldCase{"St3NameCutTo27", SAVE_ST3,
                        [](SampleEntry& e) { std::strcpy(e.name, NAME_32); }, 48,
                        text_bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 28)},
        HeaderFieldCase{"St3TwelveCharacterFileName", SAVE_ST3,
                        [](SampleEntry& e) { std::strcpy(e.file_name, "ABCDEFGH.IJK"); }, 0,
                        text_bytes("\x01" "ABCDEFGH.IJK", 14)},
        HeaderFieldCase{"FarAnyVolumeLooping", SAVE_FAR,
                        [](SampleEntry& e) {
                            e.volume = 3;
                            e.looping = 1;
                        },
                        44, {15}},
        HeaderFieldCase{"FarLoopFlag", SAVE_FAR, [](SampleEntry& e) { e.looping = 1; }, 53, {0, 8}},
        HeaderFieldCase{"FarNameCutTo31", SAVE_FAR, [](SampleEntry& e) { std::strcpy(e.name, NAME_32); }, 4,
                        text_bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 32)},
        HeaderFieldCase{"XTrackerRateLow16Bits", SAVE_XTRACKER, [](SampleEntry& e) { e.rate = 70000; }, 47,
                        {0x70, 0x11}},
        HeaderFieldCase{"XTrackerNameCutTo29", SAVE_XTRACKER,
                        [](SampleEntry& e) { std::strcpy(e.name, NAME_32); }, 5,
                        text_bytes("ABCDEFGHIJKLMNOPQRSTUVWXYZ012", 30)},
        HeaderFieldCase{"WavRateWhole", SAVE_WAV, [](SampleEntry& e) { e.rate = 70000; }, 24,
                        {0x70, 0x11, 0x01, 0x00, 0x70, 0x11, 0x01, 0x00}},
        HeaderFieldCase{"Voc8363", SAVE_VOC, [](SampleEntry& e) { e.rate = 8363; }, 30, {137}},
        HeaderFieldCase{"Voc11025", SAVE_VOC, [](SampleEntry& e) { e.rate = 11025; }, 30, {166}}),
    [](const ::testing::TestParamInfo<HeaderFieldCase>& info) { return std::string(info.param.what); });

// Rates the VOC time constant cannot describe take the nearest it can.
TEST(VocTimeConstant, KeepsToTheRangeTheByteCanDescribe) {
    struct Case {
        uint32_t rate;
        uint8_t constant;
    } cases[] = {
        {8363, 137}, {22050, 211}, {11025, 166}, {3922, 2}, {3907, 1},      {3906, 1},
        {3000, 1},   {0, 1},       {1000000, 255}, {500001, 255}, {2000000, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(voc_time_constant(c.rate), c.constant) << c.rate;
}

TEST_F(ExportTest, LowRateVocStaysReadable) {
    open_module(Bytes(100, 0x80));
    entry_at(0, "low", "LOW.VOC", 0, 100).rate = 2000;
    save_format = SAVE_VOC;
    ASSERT_EQ(save_sample(0), 0);
    SoxInfo info = sox_info(out_path("LOW.VOC"));
    ASSERT_TRUE(info.read) << info.text;
    EXPECT_EQ(info.rate, 3921);  // the slowest rate a version 1.10 block states
    EXPECT_EQ(info.samples, 100);
}

// The data moves through the 65,534-byte buffer; delta decoding starts again
// at the first byte of every piece, and the sign is turned after decoding.
struct ChunkCase {
    uint32_t length;
    uint8_t packed;
    uint8_t source_signed;
    uint8_t output_signed;
};

class ChunkTest : public ExportTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkTest, DecodesEachPieceFromZero) {
    const ChunkCase& c = GetParam();
    // Stored deltas of 1: decoded, each piece counts up from 1 again.
    open_module(Bytes(c.length, 1));
    SampleEntry& entry = entry_at(0, "long", "LONG", 0, c.length);
    entry.packed = c.packed;
    entry.is_signed = c.source_signed;
    signed_output = c.output_signed;
    ASSERT_EQ(save_sample(0), 0);

    Bytes file = read_host_file(out_path("LONG"));
    ASSERT_EQ(file.size(), c.length);
    uint8_t turn = c.source_signed != c.output_signed ? 0x80 : 0x00;
    size_t wrong = 0;
    for (uint32_t i = 0; i < c.length; ++i) {
        uint8_t plain = c.packed ? uint8_t(i % 65534 + 1) : 1;
        if (file[i] != uint8_t(plain ^ turn) && wrong++ < 3) ADD_FAILURE() << "byte " << i << " is " << int(file[i]);
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pieces, ChunkTest,
                         ::testing::Values(ChunkCase{65534, 4, 1, 1}, ChunkCase{65535, 4, 1, 1},
                                           ChunkCase{70000, 4, 1, 1}, ChunkCase{70000, 4, 1, 0},
                                           ChunkCase{65535, 0, 0, 1}));

TEST_F(ExportTest, PackedSampleRestartsItsSumInTheSecondPiece) {
    open_module(Bytes(70000, 1));
    SampleEntry& entry = entry_at(0, "dmf", "DMF", 0, 70000);
    entry.packed = 4;
    entry.is_signed = 1;
    signed_output = 1;
    ASSERT_EQ(save_sample(0), 0);
    Bytes file = read_host_file(out_path("DMF"));
    ASSERT_EQ(file.size(), 70000u);
    EXPECT_EQ(file[65533], uint8_t(65534));  // the end of one running sum...
    EXPECT_EQ(file[65534], 1);               // ...and the start of the next
    EXPECT_EQ(file[69999], uint8_t(4466));
}

TEST(DeltaDecode, RunsAnEightBitSumFromZero) {
    uint8_t bytes[] = {5, 0xFF, 0x10, 0xF0, 0x80};
    delta_decode(bytes, sizeof bytes);
    EXPECT_EQ(Bytes(std::begin(bytes), std::end(bytes)), (Bytes{5, 4, 0x14, 0x04, 0x84}));
}

TEST_F(ExportTest, SavingAgainOverwritesAndLeavesTheEntryAlone) {
    open_module(Bytes{1, 2, 3, 4, 5, 6});
    SampleEntry& entry = entry_at(0, "s", "SAME", 0, 6);
    entry.tagged = 1;
    ASSERT_EQ(save_sample(0), 0);
    entry.length = 2;
    entry.file_offset = 4;
    ASSERT_EQ(save_sample(0), 0);
    EXPECT_EQ(read_host_file(out_path("SAME")), (Bytes{5, 6}));
    EXPECT_EQ(entry.tagged, 1);
}

TEST_F(ExportTest, LongNameGivesWaySoDoneFits) {
    open_module(Bytes(12345678, 0));
    entry_at(0, NAME_32, "ABCDEFGH.IJK", 0, 12345678);
    save_format = SAVE_XTRACKER;
    ASSERT_EQ(save_sample(0), 0);
    std::string line = status_line_text();
    EXPECT_EQ(line, "`ABCDEFGHIJKLMNOPQRSTUVWXYZ01234' -> ABCDEFGH.IJK [X-Tracker] (12345678)..Done.");
    EXPECT_LE(line.size(), 79u);
}

TEST_F(ExportTest, VocLongerThanOneBlockGoesOnInContinuationBlocks) {
    const uint32_t length = 16777300;  // length + 2 does not fit 24 bits
    open_module(Bytes(length, 0x80));
    entry_at(0, "huge", "HUGE.VOC", 0, length);
    save_format = SAVE_VOC;
    ASSERT_EQ(save_sample(0), 0);

    std::string path = out_path("HUGE.VOC");
    Bytes file = read_host_file(path);
    const size_t first_data = 0xFFFFFF - 2;
    ASSERT_EQ(file.size(), 32 + length + 4 + 1);
    EXPECT_EQ(Bytes(file.begin() + 26, file.begin() + 30), (Bytes{1, 0xFF, 0xFF, 0xFF}));
    size_t second = 32 + first_data;
    EXPECT_EQ(Bytes(file.begin() + long(second), file.begin() + long(second) + 4), (Bytes{2, 87, 0, 0}));
    EXPECT_EQ(file.back(), 0);
    SoxInfo info = sox_info(path);
    ASSERT_TRUE(info.read) << info.text;
    EXPECT_EQ(info.samples, long(length));
}

// Refusals and failures: the status line says what happened, the result is
// 1, and no file is left that looks complete.
struct FailureCase {
    const char* what;
    // Prepares the case in the fixture; returns the output path to look at.
    std::function<std::string(ExportTest&)> prepare;
    std::string lead;
    std::string end;
    bool file_remains;
};

class FailureTest : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsAndLeavesNoCompleteLookingFile) {
    const FailureCase& c = GetParam();
    std::string path = c.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(save_sample(0), 1);
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);

    std::string line = status_line_text();
    EXPECT_TRUE(starts_with(line, c.lead)) << line;
    EXPECT_TRUE(ends_with(line, c.end)) << line;
    EXPECT_LE(line.size(), 79u);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), c.file_remains) << path;
}

std::string plain_sample(ExportTest& t, const std::string& directory, uint32_t length) {
    Bytes module(5000, 0x40);
    std::string module_path = t.dir + "/module.bin";
    write_host_file(module_path, module);
    module_file = dos_open_read(module_path.c_str());
    SampleEntry& entry = SampleTable[0];
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    std::strcpy(entry.name, "cut");
    std::strcpy(entry.file_name, "SONG00");
    entry.length = length;
    entry.rate = 8363;
    sample_count = 1;
    std::strcpy(output_dir, (directory + "/").c_str());
    return directory + "/SONG00";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(
        FailureCase{"EmptySample", [](ExportTest& t) { return plain_sample(t, t.dir, 0); },
                    "Not Saving: No sample bytes..whats the point?", "whats the point?", false},
        FailureCase{"MissingDirectory",
                    [](ExportTest& t) { return plain_sample(t, t.dir + "/missing", 100); }, "Couldn't open ",
                    "/missing/SONG00 for output.", false},
        FailureCase{"DirectoryIsAFile",
                    [](ExportTest& t) {
                        write_host_file(t.dir + "/plain", Bytes{1});
                        return plain_sample(t, t.dir + "/plain", 100);
                    },
                    "Couldn't open ", "/plain/SONG00 for output.", false},
        FailureCase{"ReadOnlyDirectory",
                    [](ExportTest& t) {
                        // Permissions do not hold the superuser back; /proc
                        // takes no new files from anyone.
                        if (geteuid() == 0) return plain_sample(t, "/proc", 100);
                        std::filesystem::create_directory(t.dir + "/ro");
                        std::filesystem::permissions(t.dir + "/ro", std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_exec);
                        return plain_sample(t, t.dir + "/ro", 100);
                    },
                    "Couldn't open ", "/SONG00 for output.", false},
        FailureCase{"FileSizeLimit",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 4000);
                        struct rlimit small = {1000, RLIM_INFINITY};
                        setrlimit(RLIMIT_FSIZE, &small);
                        return path;
                    },
                    "Couldn't write ", "/SONG00: File too large (removed)", false},
        FailureCase{"ModuleCutShort",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 3000);
                        SampleTable[0].file_offset = 4000;  // 1,000 bytes are there
                        return path;
                    },
                    "Sample 0 needs 3,000 bytes at offset 4,000", "; the module ends at 5,000", false},
        FailureCase{"OffsetPastTheModule",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 10);
                        SampleTable[0].file_offset = 90000;
                        return path;
                    },
                    "Sample 0 needs 10 bytes at offset 90,000", "; the module ends at 5,000", false},
        FailureCase{"ClaimsFourGigabytes",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 0xFFFFFFFF);
                        SampleTable[0].file_offset = 1234;
                        return path;
                    },
                    "Sample 0 needs 4,294,967,295 bytes at offset 1,234; the module ends at 5,000", "at 5,000",
                    false},
        FailureCase{"LargestNumbersTakeTheShortForm",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 0xFFFFFFFF);
                        SampleTable[0].file_offset = 0xFFFFFFFF;
                        return path;
                    },
                    "Sample 0: 4,294,967,295 bytes at 4,294,967,295; module ends at 5,000", "at 5,000", false},
        FailureCase{"NoModuleOpen",
                    [](ExportTest& t) {
                        std::string path = plain_sample(t, t.dir, 10);
                        dos_close(module_file);
                        module_file = NO_FILE;
                        return path;
                    },
                    "Couldn't finish ", "(removed)", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.what); });

TEST_F(ExportTest, LinkToTheFullDeviceIsReplacedNotFollowed) {
    // A link under the sample's name is replaced by the new file: the bytes
    // never go where it points.
    std::filesystem::create_directory(dir + "/dev");
    std::filesystem::create_symlink("/dev/full", dir + "/dev/SONG00");
    open_module(Bytes{1, 2, 3});
    entry_at(0, "d", "SONG00", 0, 3);
    set_output_dir(dir + "/dev/");
    EXPECT_EQ(save_sample(0), 0);
    EXPECT_EQ(status_line_text(), "`d' -> SONG00 [Raw] (3)..Done.");
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/dev/SONG00"));
    EXPECT_EQ(read_host_file(dir + "/dev/SONG00"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(ExportTest, FullDeviceIsNeverRemoved) {
    // Straight at the device, not through a link: a failed save must leave
    // a device node where it is.
    open_module(Bytes(10, 0));
    entry_at(0, "d", "full", 0, 10);
    set_output_dir("/dev/");
    EXPECT_EQ(save_sample(0), 1);
    EXPECT_EQ(status_line_text(), "Couldn't write /dev/full: No space left on device (incomplete)");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST_F(ExportTest, LongPathIsShortenedFromTheFront) {
    std::string directory = dir + "/" + std::string(90, 'd');
    set_output_dir(directory + "/");  // never created
    open_module(Bytes(10, 0));
    entry_at(0, "d", "SONG00", 0, 10);
    EXPECT_EQ(save_sample(0), 1);
    std::string path = directory + "/SONG00";
    std::string kept = path.substr(path.size() - 50);
    EXPECT_EQ(status_line_text(), "Couldn't open ..." + kept + " for output.");
    EXPECT_EQ(status_line_text().size(), 79u);
}

TEST_F(ExportTest, CodePageNamesBecomeUtf8OnTheHost) {
    open_module(Bytes{1, 2});
    entry_at(0, "u", "F\x81NF", 0, 2);  // code page 437 0x81 is u with diaeresis
    ASSERT_EQ(save_sample(0), 0);
    EXPECT_EQ(read_host_file(out_path("F\xC3\xBCNF")), (Bytes{1, 2}));
}

}  // namespace

namespace {

// The host's path is UTF-8; the status line shows code page 437. Each
// character of the path shows as its glyph ("?" for one code page 437
// lacks), and a long path loses whole characters from its front.
TEST_F(ExportTest, HostPathShowsAsGlyphsShortenedByCharacters) {
    std::string folder = dir + "/" + std::string(10, 'a');
    for (int i = 0; i < 25; ++i) folder += "\xe2\x95\x9b";  // box drawing, 0xBE in code page 437
    folder += "\xe2\x82\xac";                               // the euro sign, not in code page 437
    set_output_dir(folder + "/");                           // never made
    open_module(Bytes(10, 0));
    entry_at(0, "d", "SONG00", 0, 10);
    EXPECT_EQ(save_sample(0), 1);
    // 50 characters of the path fit between the words.
    std::string glyphs = dir + "/" + std::string(10, 'a') + std::string(25, '\xBE') + "?/SONG00";
    EXPECT_EQ(status_line_text(), "Couldn't open ..." + glyphs.substr(glyphs.size() - 50) + " for output.");
}

// DOS drops the blanks at the end of a name when it makes the file.
TEST_F(ExportTest, BlanksAtTheEndOfTheFileNameAreDropped) {
    open_module(Bytes{1, 2, 3});
    entry_at(0, "geige", "GEIGE4.SMP  ", 0, 3);
    ASSERT_EQ(save_sample(0), 0);
    EXPECT_EQ(read_host_file(out_path("GEIGE4.SMP")), (Bytes{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(out_path("GEIGE4.SMP  ")));
}

// A file name of blanks alone would leave the file no name once the blanks
// are dropped: the sample is saved under the default name the table gives a
// sample without a file name, that of the loaded module even after a load
// that failed, and the entry keeps the name it has.
TEST_F(ExportTest, AFileNameOfBlanksGivesWayToTheDefaultName) {
    ModuleSpec layout;
    for (const char* stored : {"KICK.SMP", "            ", "   "}) {
        SampleSpec sample;
        sample.data = Bytes(40, uint8_t(0x20 + layout.samples.size()));
        sample.name = "s" + std::to_string(layout.samples.size());
        sample.file_name = stored;
        layout.samples.push_back(sample);
    }
    ASSERT_EQ(load_module_bytes(write_s3m(layout), "BLANKS.S3M"), LOAD_OK);
    ASSERT_EQ(sample_count, 3);
    ASSERT_STREQ(SampleTable[1].file_name, "            ");
    EXPECT_EQ(load_module_bytes(Bytes(2000, 0), "OTHER.XYZ"), LOAD_NOT_SUPPORTED);
    std::strcpy(SampleTable[0].file_name, "");  // as the user may type it

    struct Case {
        int index;
        const char* saved_as;
    };
    for (const Case& c : {Case{0, "BLANKS00"}, Case{1, "BLANKS01"}, Case{2, "BLANKS02"}}) {
        SCOPED_TRACE(c.index);
        const std::string kept = SampleTable[c.index].file_name;
        ASSERT_EQ(save_sample(uint16_t(c.index)), 0) << status_line_text();
        EXPECT_EQ(read_host_file(out_path(c.saved_as)), Bytes(40, uint8_t(0x20 + c.index)));
        EXPECT_EQ(status_line_text(), "`s" + std::to_string(c.index) + "' -> " + c.saved_as + " [Raw] (40)..Done.");
        EXPECT_EQ(SampleTable[c.index].file_name, kept);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 3);
}

}  // namespace
