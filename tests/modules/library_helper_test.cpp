// libxmp in its helper process: the same results as in this process, a
// helper that is lost replaced within one file, the helper confined, the
// helper's answer checked, and the samples as long as libxmp holds them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/module_writers.h"
#include "fixtures/xm_it_writers.h"
#include "fixtures/xmp_module_writers.h"
#include "module_test_support.h"
#include "modules/fallback_reply.h"
#include "modules/library_helper.h"
#include "modules/module_loader.h"
#include "modules/xmp_fallback.h"

namespace {

// The last value is from + (count - 1) * step: ramp(96, -90, 2) ends at 100. Callers choose values
// that fit 16 bits, as the cast does not clamp.
std::vector<int16_t> ramp(int count, int from, int step) {
    std::vector<int16_t> frames;
    for (int i = 0; i < count; ++i) frames.push_back(int16_t(from + i * step));
    return frames;
}

// The first sample loops over frames 20 to 60 of 96, which leaves 36 frames after the loop end to
// show whether a reader drops them. The second has no loop, so both cases pass through each
// writer.
XmpModuleSpec looping_layout() {
    XmpSampleSpec first;
    first.name = "first";
    first.frames = ramp(96, -90, 2);
    first.loop_start = 20;
    first.loop_length = 40;
    XmpSampleSpec second;
    second.name = "second";
    second.frames = ramp(50, 10, -3);
    XmpModuleSpec layout;
    layout.title = "helper test";
    layout.samples = {first, second};
    return layout;
}

// One 16-bit sample of 24 frames with a ping-pong loop from 4 to 12, covering the width and loop
// kind that looping_layout does not ask for.
XmModuleSpec ping_pong_xm() {
    XmSampleSpec wide;
    wide.name = "wide";
    wide.sixteen_bit = true;
    wide.frames = ramp(24, -12000, 1000);
    wide.loop_start = 4;
    wide.loop_length = 8;
    wide.loop_type = 2;
    XmModuleSpec layout;
    layout.instruments = {{"pair", {wide}}};
    return layout;
}

// The modules only libxmp reads for us, with loops of every kind.
std::vector<SeedModule> libxmp_modules() {
    // The names only label failures through SCOPED_TRACE; the reader is given the bytes and never
    // the name.
    return {{"MOD15", write_soundtracker15(looping_layout())},
            {"MMD1", write_mmd1(looping_layout())},
            {"DSYM", write_digital_symphony(looping_layout())},
            {"XM", write_xm(ping_pong_xm())}};
}

void expect_same(const FallbackModule& a, const FallbackModule& b) {
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.sample_total, b.sample_total);
    // Stops here when the counts differ, because the loop indexes both lists by the same i. An
    // ASSERT in a helper leaves only the helper, so the calling test goes on.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const FallbackSample& x = a.samples[i];
        const FallbackSample& y = b.samples[i];
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_EQ(x.index, y.index);
        EXPECT_EQ(x.instrument, y.instrument);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.data, y.data);
        EXPECT_EQ(x.bits, y.bits);
        EXPECT_EQ(x.channels, y.channels);
        EXPECT_EQ(x.frames, y.frames);
        EXPECT_EQ(x.loop_start, y.loop_start);
        EXPECT_EQ(x.loop_end, y.loop_end);
        EXPECT_EQ(x.looping, y.looping);
        EXPECT_EQ(x.ping_pong, y.ping_pong);
        EXPECT_EQ(x.volume, y.volume);
        EXPECT_EQ(x.rate, y.rate);
    }
}

TEST(LibraryHelper, ReadsAsThisProcessWould) {
    for (const SeedModule& seed : libxmp_modules()) {
        SCOPED_TRACE(seed.name);
        // Both reads get the same bytes and path, so a difference can only come from passing
        // through the helper process.
        FallbackModule isolated, here;
        ASSERT_EQ(fallback_read_module(seed.bytes.data(), seed.bytes.size(), "x/SONG", isolated), FALLBACK_OK);
        ASSERT_EQ(fallback_read_module_in_process(seed.bytes.data(), seed.bytes.size(), "x/SONG", here), FALLBACK_OK);
        // Two empty lists would compare equal and prove nothing.
        ASSERT_FALSE(isolated.samples.empty());
        expect_same(isolated, here);
    }
}

// Every sample as long as libxmp holds it (xxs len), the frames after a
// loop end too; a 15-sample MOD's looping sample from its loop start on.
TEST(LibraryHelper, SamplesAreAsLongAsLibxmpHoldsThem) {
    for (const SeedModule& seed : libxmp_modules()) {
        SCOPED_TRACE(seed.name);
        FallbackModule module;
        ASSERT_EQ(fallback_read_module(seed.bytes.data(), seed.bytes.size(), nullptr, module), FALLBACK_OK);
        // fmemopen takes a non-const pointer, but the stream is opened for reading only, so the
        // bytes are not changed.
        FILE* file = fmemopen(const_cast<uint8_t*>(seed.bytes.data()), seed.bytes.size(), "rb");
        ASSERT_NE(file, nullptr);
        xmp_context context = xmp_create_context();
        ASSERT_EQ(xmp_load_module_from_file(context, file, long(seed.bytes.size())), 0);
        xmp_module_info info{};
        xmp_get_module_info(context, &info);
        for (const FallbackSample& s : module.samples) {
            // Looks up libxmp's table by the sample's own index and not by its position in
            // module.samples, as the two need not agree.
            EXPECT_EQ(s.frames, uint32_t(info.mod->xxs[s.index].len)) << s.index;
            EXPECT_EQ(s.loop_end, uint32_t(info.mod->xxs[s.index].lpe)) << s.index;
        }
        // The module is released before its context is freed, and the stream, which this test
        // opened, is closed by the test.
        xmp_release_module(context);
        xmp_free_context(context);
        std::fclose(file);
    }
    // 96 frames looping from 20 for 40: libxmp holds the 76 from the loop
    // start on, looping over its first 40.
    const Bytes soundtracker = write_soundtracker15(looping_layout());
    FallbackModule module;
    ASSERT_EQ(fallback_read_module(soundtracker.data(), soundtracker.size(), nullptr, module), FALLBACK_OK);
    ASSERT_FALSE(module.samples.empty());
    EXPECT_EQ(module.samples[0].frames, 76u);
    // Compares the loop's length, not its end points, so the check holds wherever the loop starts.
    EXPECT_EQ(module.samples[0].loop_end - module.samples[0].loop_start, 40u);
}

// libxmp reads Digital Symphony only from files: the loader reaches it.
class LibraryHelperLoad : public ModuleTest {};

TEST_F(LibraryHelperLoad, DigitalSymphonyLoads) {
    const Bytes bytes = write_digital_symphony(looping_layout());
    load(bytes, "SONG.DSM");
    // The format name alone would not tell which reader did the work, so the reader is checked as
    // well.
    EXPECT_STREQ(loaded_module_reader_name(), "libxmp");
    EXPECT_STREQ(loaded_module_format_name(), "Digital Symphony");
    EXPECT_EQ(sample_count, 2);
    EXPECT_EQ(SampleTable[0].length, 96u);
    EXPECT_EQ(SampleTable[1].length, 50u);
}

TEST(LibraryHelper, ALostHelperIsReplacedWithinOneFile) {
    const Bytes bytes = write_mmd1(looping_layout());
    FallbackModule module;
    // This read makes sure a helper is running, so that there is a process to kill.
    ASSERT_EQ(fallback_read_module(bytes.data(), bytes.size(), nullptr, module), FALLBACK_OK);
    const int first = library_helper_pid();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // Lost while it waited, or found lost on the way: the file reads all
    // the same, in a new helper.
    ASSERT_EQ(fallback_read_module(bytes.data(), bytes.size(), nullptr, module), FALLBACK_OK);
    EXPECT_EQ(module.samples.size(), 2u);
    EXPECT_GT(library_helper_pid(), 0);
    // A new pid shows that the second read was answered by a replacement and not by the process
    // that was killed.
    EXPECT_NE(library_helper_pid(), first);
}

TEST(LibraryHelper, TheHelperIsConfined) {
    const Bytes bytes = write_mmd1(looping_layout());
    FallbackModule module;
    // The helper must have read a module before it is inspected, so that it exists and has
    // finished setting up its limits.
    ASSERT_EQ(fallback_read_module(bytes.data(), bytes.size(), nullptr, module), FALLBACK_OK);
    const int pid = library_helper_pid();
    ASSERT_GT(pid, 0);
    const std::string proc = "/proc/" + std::to_string(pid);
    // Its standard descriptors lead nowhere; its two sockets and the file
    // of memory the modules come in are all else.
    std::vector<std::string> descriptors;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) descriptors.push_back(fd.path().filename());
    // Directory order is unspecified. Sorting the names as text is enough while they are single
    // digits; a descriptor 10 would fail the comparison anyway.
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/3").string().rfind("socket:", 0), 0u);
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/4").string().rfind("socket:", 0), 0u);
    // Matches only the start of the link, because Linux appends " (deleted)" to the name of a
    // memory file. rfind with position 0 tests for a prefix.
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/5").string().rfind("/memfd:wavepick-module", 0), 0u);
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/1").string(), "/dev/null");
    std::ifstream status(proc + "/status");
    std::string line, seccomp;
    while (std::getline(status, line)) {
        // The colon belongs to the match: newer kernels also have a "Seccomp_filters:" line, which
        // must not overwrite this one.
        if (line.rfind("Seccomp:", 0) == 0) seccomp = line;
    }
    EXPECT_EQ(seccomp, "Seccomp:\t2");  // a filter
    std::ifstream limits(proc + "/limits");
    std::string text((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
    // The spaces are the kernel's column padding, so the 0 matched here is the soft limit that
    // follows the name.
    EXPECT_NE(text.find("Max core file size        0"), std::string::npos) << text;
    EXPECT_NE(text.find("Max file size             0"), std::string::npos) << text;
    // The reverse of the two checks above: the address space needs some limit, whatever its size,
    // so the text must not be found.
    EXPECT_EQ(text.find("Max address space         unlimited"), std::string::npos) << text;
}

// The decoder of the helper's answer takes a well-formed one whole and
// refuses every answer that is cut short, carries a byte too many or
// states what its data cannot be.
TEST(LibraryHelper, AnswersAreCheckedBeforeUse) {
    FallbackModule module;
    const Bytes bytes = write_mmd1(looping_layout());
    // Read in this process so that the encoder and decoder are tested without the helper's own
    // exchange taking part.
    ASSERT_EQ(fallback_read_module_in_process(bytes.data(), bytes.size(), nullptr, module), FALLBACK_OK);
    std::vector<uint8_t> good;
    encode_fallback_reply(FALLBACK_OK, module, good);
    uint16_t result = 0;
    FallbackModule decoded;
    ASSERT_TRUE(decode_fallback_reply(good.data(), good.size(), result, decoded));
    EXPECT_EQ(result, FALLBACK_OK);
    expect_same(decoded, module);
    // Tries every shorter length, from the empty answer to one byte less than the whole, so each
    // field is cut at least once.
    for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(decode_fallback_reply(good.data(), cut, result, decoded)) << cut;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(decode_fallback_reply(longer.data(), longer.size(), result, decoded));

    // Each row breaks one rule on a copy of the good module. For example, sample_total becomes 1
    // while two samples follow, or the second sample takes the first one's index although indices
    // must rise. Two rows leave the module alone and change only the result code, since samples
    // may come only with FALLBACK_OK and 77 is not a known result.
    const struct {
        const char* what;
        void (*spoil)(FallbackModule&);
        uint16_t result;
    } bad[] = {
        {"12 bits", [](FallbackModule& m) { m.samples[0].bits = 12; }, FALLBACK_OK},
        {"two channels", [](FallbackModule& m) { m.samples[0].channels = 2; }, FALLBACK_OK},
        {"frames beyond the data", [](FallbackModule& m) { m.samples[0].frames += 1; }, FALLBACK_OK},
        {"loop beyond the frames", [](FallbackModule& m) { m.samples[0].loop_end = m.samples[0].frames + 2; }, FALLBACK_OK},
        {"loop backwards", [](FallbackModule& m) { m.samples[0].loop_start = m.samples[0].loop_end + 1; }, FALLBACK_OK},
        {"more samples than counted", [](FallbackModule& m) { m.sample_total = 1; }, FALLBACK_OK},
        {"indices out of order", [](FallbackModule& m) { m.samples[1].index = m.samples[0].index; }, FALLBACK_OK},
        {"no rate", [](FallbackModule& m) { m.samples[1].rate = 0; }, FALLBACK_OK},
        {"samples with an error", [](FallbackModule&) {}, FALLBACK_DAMAGED},
        {"an unknown result", [](FallbackModule&) {}, 77},
        {"more than the largest table",
         [](FallbackModule& m) {
             FallbackSample last = m.samples.back();
             // Runs until the list is one longer than LARGEST_SAMPLE_TABLE. The indices keep
             // rising and sample_total is set to match, so the size is the only thing left to
             // refuse.
             while (m.samples.size() <= size_t(LARGEST_SAMPLE_TABLE)) {
                 ++last.index;
                 m.samples.push_back(last);
             }
             m.sample_total = uint32_t(m.samples.size());
         },
         FALLBACK_OK},
    };
    for (const auto& c : bad) {
        // A fresh copy for each row keeps one row's damage from reaching the next.
        FallbackModule spoiled = module;
        c.spoil(spoiled);
        std::vector<uint8_t> message;
        encode_fallback_reply(c.result, spoiled, message);
        EXPECT_FALSE(decode_fallback_reply(message.data(), message.size(), result, decoded)) << c.what;
        // decoded was filled by the well-formed answer earlier, so this also shows that a refused
        // answer leaves no samples from before or from a partial decode.
        EXPECT_TRUE(decoded.samples.empty()) << c.what;
    }
}

}  // namespace
