// The XM and IT readers and the libxmp fallback through load_module: tables
// of modules built by the writers, each sample's entry and the values its
// bytes decode to where the entry says they lie.
#include <xmp.h>

#include <cmath>
#include <cstring>

#include "fixtures/table_invariants.h"
#include "fixtures/xm_it_writers.h"
#include "fixtures/xmp_module_writers.h"
#include "module_test_support.h"
#include "modules/sample_data.h"
#include "modules/xmp_fallback.h"

namespace {

// The entry's bytes read from where they lie and decoded, as saving reads
// them (in pieces of a size that ends inside 16-bit values' runs of sums).
Bytes decoded_bytes(const SampleEntry& e) {
    Bytes out(e.length);
    FileHandle source = sample_source(e);
    EXPECT_NE(source, NO_FILE);
    EXPECT_EQ(dos_seek(source, int64_t(e.file_offset), SEEK_FROM_START), int64_t(e.file_offset));
    DeltaState delta;
    for (uint32_t at = 0; at < e.length;) {
        const uint32_t piece = std::min<uint32_t>(e.length - at, 6);
        EXPECT_EQ(dos_read(source, out.data() + at, piece), int32_t(piece));
        decode_piece(e, delta, out.data() + at, piece);
        at += piece;
    }
    return out;
}

Bytes values_as_bytes(const std::vector<int16_t>& values, bool sixteen_bit) {
    Bytes out;
    for (int16_t v : values) {
        out.push_back(uint8_t(uint16_t(v)));
        if (sixteen_bit) out.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return out;
}

std::vector<int16_t> wave(int count, int amplitude, int seed) {
    std::vector<int16_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(int16_t(std::lround(amplitude * std::sin((i + seed) * 0.37)) + (i * seed) % 7 - 3));
    return values;
}

class XmItReaders : public ModuleTest {};

// What libxmp makes of a module: every sample of its list with its length
// in frames and, where it loads them, its values (signed, 8- or 16-bit
// little-endian, as the table's entries decode to).
struct XmpSampleView {
    int frames = 0;
    bool has_data = false;
    Bytes data;
};

std::vector<XmpSampleView> libxmp_view(const Bytes& bytes) {
    std::vector<XmpSampleView> samples;
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(context);
        ADD_FAILURE() << "libxmp does not load the module";
        return samples;
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    for (int i = 0; i < info.mod->smp; ++i) {
        const xmp_sample& s = info.mod->xxs[i];
        XmpSampleView view;
        view.frames = s.len;
        view.has_data = s.data != nullptr && s.len > 0;
        if (view.has_data) view.data.assign(s.data, s.data + size_t(s.len) * (s.flg & XMP_SAMPLE_16BIT ? 2 : 1));
        samples.push_back(view);
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return samples;
}

XmSampleSpec xm_sample(const std::string& name, bool sixteen, std::vector<int16_t> frames) {
    XmSampleSpec s;
    s.name = name;
    s.sixteen_bit = sixteen;
    s.frames = std::move(frames);
    return s;
}

TEST_F(XmItReaders, XmSamplesOfEveryInstrumentWithTheirWidthsLoopsAndRates) {
    XmModuleSpec layout;
    XmSampleSpec bass = xm_sample("bass", false, wave(300, 120, 1));
    bass.loop_start = 100, bass.loop_length = 50, bass.loop_type = 1, bass.volume = 32;
    XmSampleSpec strings = xm_sample("strings", true, wave(500, 30000, 2));
    strings.frames.push_back(32767), strings.frames.push_back(-32768);  // extremes survive the delta coding
    strings.loop_start = 10, strings.loop_length = 400, strings.loop_type = 2, strings.relative_note = 12;
    XmSampleSpec packed = xm_sample("", false, {});
    packed.adpcm = true;
    for (int i = 0; i < 301; ++i) packed.frames.push_back(int16_t(i % 32 < 16 ? (i % 16) * 4 : 64 - (i % 16) * 4));  // steps the table codes exactly
    packed.finetune = 64;
    layout.instruments = {{"lead", {bass}}, {"empty", {}}, {"pad", {strings, packed}}};
    load(write_xm(layout), "SONG.XM");

    EXPECT_STREQ(loaded_module_format_name(), "XM");
    EXPECT_STREQ(loaded_module_reader_name(), "wavepick");
    ASSERT_EQ(sample_count, 3);
    const SampleEntry& b = entry(0);
    EXPECT_STREQ(b.name, "bass");
    EXPECT_EQ(b.sixteen_bit, 0);
    EXPECT_EQ(b.length, 300u);
    EXPECT_EQ(b.in_image, 0);  // delta-coded data stays in the file, decoded as it is read
    EXPECT_EQ(b.loop_start, 100u);
    EXPECT_EQ(b.loop_end, 150u);
    EXPECT_EQ(b.looping, 1);
    EXPECT_EQ(b.volume, 127);
    EXPECT_EQ(b.rate, 8363u);
    EXPECT_EQ(decoded_bytes(b), values_as_bytes(bass.frames, false));

    const SampleEntry& s = entry(1);
    EXPECT_STREQ(s.name, "strings");
    EXPECT_EQ(s.sixteen_bit, 1);
    EXPECT_EQ(s.length, 1004u);  // bytes
    EXPECT_EQ(s.loop_start, 20u);
    EXPECT_EQ(s.loop_end, 820u);
    EXPECT_EQ(s.rate, 16726u);  // an octave up
    EXPECT_EQ(decoded_bytes(s), values_as_bytes(strings.frames, true));

    const SampleEntry& p = entry(2);
    EXPECT_STREQ(p.name, "pad");  // a blank sample name gives way to the instrument's
    EXPECT_EQ(p.in_image, 1);
    EXPECT_EQ(p.length, 301u);
    EXPECT_EQ(p.looping, 0);
    EXPECT_EQ(p.rate, fallback_rate(0, 64));
    EXPECT_EQ(decoded_bytes(p), values_as_bytes(packed.frames, false));
}

// An instrument may state a sample header size other than 40, such as 214;
// its sample headers are 40 bytes apart all the same, as libxmp reads them,
// and the module reads exactly as one that states 40.
TEST_F(XmItReaders, XmSampleHeadersAre40BytesWhateverTheInstrumentStates) {
    auto layout_stating = [](uint32_t sample_header_size) {
        XmModuleSpec layout;
        XmInstrumentSpec first{"first", {xm_sample("a", false, wave(90, 100, 1)), xm_sample("b", true, wave(70, 20000, 2)),
                                         xm_sample("c", false, wave(33, 50, 3))}};
        first.header_size = 243;  // the instrument header without its reserved bytes
        first.sample_header_size = sample_header_size;
        XmInstrumentSpec second{"second", {xm_sample("d", false, wave(120, 80, 4)), xm_sample("e", false, wave(11, 9, 5)),
                                           xm_sample("f", true, wave(64, 3000, 6)), xm_sample("g", false, wave(5, 60, 7))}};
        layout.instruments = {first, second};
        return layout;
    };
    const XmModuleSpec standard = layout_stating(40);
    load(write_xm(standard), "STANDARD.XM");
    ASSERT_EQ(sample_count, 7);
    const std::vector<SampleEntry> expected(SampleTable, SampleTable + sample_count);

    for (uint32_t stated : {214u, 0u, 256u}) {
        SCOPED_TRACE(stated);
        const Bytes bytes = write_xm(layout_stating(stated));
        load(bytes, "STANDARD.XM");
        const std::vector<XmpSampleView> xmp = libxmp_view(bytes);
        ASSERT_EQ(xmp.size(), 7u);
        ASSERT_EQ(sample_count, 7);
        int s = 0;
        for (const XmInstrumentSpec& instrument : standard.instruments) {
            for (const XmSampleSpec& sample : instrument.samples) {
                SCOPED_TRACE(s);
                const SampleEntry& e = entry(s);
                const Bytes values = values_as_bytes(sample.frames, sample.sixteen_bit);
                EXPECT_EQ(e.length, values.size());
                EXPECT_EQ(decoded_bytes(e), values);
                EXPECT_EQ(xmp[size_t(s)].data, values);
                EXPECT_STREQ(e.name, sample.name.c_str());
                EXPECT_EQ(e.file_offset, expected[size_t(s)].file_offset);
                EXPECT_EQ(std::memcmp(&e, &expected[size_t(s)], sizeof e), 0);
                ++s;
            }
        }
    }
}

// A sample whose header clears the flag for sample data while it gives the
// length and the place of values that are there is read; without a place
// or a length it stays empty. libxmp lists every one of them with its
// length (it loads the values of those whose flag is set).
TEST_F(XmItReaders, ItSampleWithItsDataFlagClearedIsReadWhenItsHeaderPlacesData) {
    ItSampleSpec flagged;
    flagged.name = "flagged";
    flagged.left = wave(60, 100, 1);
    ItSampleSpec cleared = flagged;
    cleared.name = "cleared";
    cleared.left = wave(80, 90, 2);
    cleared.data_flag = false;
    ItSampleSpec cleared_packed = cleared;
    cleared_packed.name = "cleared packed";
    cleared_packed.left = wave(300, 70, 3);
    cleared_packed.compression = IT_COMPRESSED_215;
    ItSampleSpec nowhere = cleared;
    nowhere.name = "nowhere";
    nowhere.no_data_pointer = true;
    ItSampleSpec empty;
    empty.name = "empty";
    ItModuleSpec layout;
    layout.samples = {flagged, cleared, cleared_packed, nowhere, empty, flagged};
    const Bytes bytes = write_it(layout);
    load(bytes, "FLAGS.IT");

    const std::vector<XmpSampleView> xmp = libxmp_view(bytes);
    ASSERT_EQ(xmp.size(), layout.samples.size());
    ASSERT_EQ(sample_count, int(layout.samples.size()));
    for (int i = 0; i < sample_count; ++i) {
        SCOPED_TRACE(i);
        const ItSampleSpec& s = layout.samples[size_t(i)];
        EXPECT_STREQ(entry(i).name, s.name.c_str());
        EXPECT_EQ(xmp[size_t(i)].frames, int(s.left.size()));
        if (xmp[size_t(i)].has_data) {
            EXPECT_EQ(decoded_bytes(entry(i)), xmp[size_t(i)].data);
        }
    }
    for (int i : {0, 1, 2, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded_bytes(entry(i)), values_as_bytes(layout.samples[size_t(i)].left, false));
    }
    EXPECT_TRUE(xmp[0].has_data);
    EXPECT_EQ(entry(2).in_image, 1);
    EXPECT_EQ(entry(3).length, 0u);  // its data pointer is 0
    EXPECT_EQ(entry(4).length, 0u);
}

struct ItCase {
    const char* what;
    bool sixteen_bit, stereo, is_signed;
    uint8_t compression;
    bool in_image;
};

class ItReaderCases : public XmItReaders, public ::testing::WithParamInterface<ItCase> {};

TEST_P(ItReaderCases, SampleIsReadWithItsOwnRateLoopAndValues) {
    const ItCase& c = GetParam();
    ItSampleSpec s;
    s.name = "it sample";
    s.file_name = "SAMPLE.WAV";
    s.sixteen_bit = c.sixteen_bit;
    s.stereo = c.stereo;
    s.is_signed = c.is_signed;
    s.compression = c.compression;
    const int amplitude = c.sixteen_bit ? 20000 : 100;
    s.left = wave(40000, amplitude, 3);  // more than one compressed block
    if (c.stereo) s.right = wave(40000, amplitude / 2, 5);
    s.looping = true, s.loop_start = 1000, s.loop_end = 39000;
    s.c5_speed = 44100;
    s.volume = 48;
    ItSampleSpec other;
    other.name = "second";
    other.left = wave(10, 50, 1);
    ItModuleSpec layout;
    layout.samples = {s, other};
    load(write_it(layout), "TUNE.IT");

    EXPECT_STREQ(loaded_module_format_name(), "IT");
    ASSERT_EQ(sample_count, 2);
    const SampleEntry& e = entry(0);
    const uint32_t unit = (c.sixteen_bit ? 2 : 1) * (c.stereo ? 2 : 1);
    EXPECT_STREQ(e.name, "it sample");
    EXPECT_STREQ(e.file_name, "SAMPLE.WAV");
    EXPECT_EQ(e.sixteen_bit, c.sixteen_bit);
    EXPECT_EQ(e.stereo, c.stereo);
    EXPECT_EQ(e.in_image, c.in_image);
    EXPECT_EQ(e.is_signed, c.is_signed);
    EXPECT_EQ(e.rate, 44100u);
    EXPECT_EQ(e.volume, scale_volume64(48));
    EXPECT_EQ(e.length, 40000u * unit);
    EXPECT_EQ(e.loop_start, 1000u * unit);
    EXPECT_EQ(e.loop_end, 39000u * unit);
    EXPECT_EQ(e.looping, 1);

    // The stored values: unsigned data with its sign turned, stereo interleaved.
    const uint16_t flip = c.is_signed ? 0 : c.sixteen_bit ? 0x8000 : 0x80;
    std::vector<int16_t> expected;
    for (size_t i = 0; i < s.left.size(); ++i) {
        expected.push_back(int16_t(uint16_t(s.left[i]) ^ flip));
        if (c.stereo) expected.push_back(int16_t(uint16_t(s.right[i]) ^ flip));
    }
    EXPECT_EQ(decoded_bytes(e), values_as_bytes(expected, c.sixteen_bit));
    EXPECT_EQ(decoded_bytes(entry(1)), values_as_bytes(other.left, false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItReaderCases,
    ::testing::Values(ItCase{"stored8", false, false, true, IT_STORED, false},
                      ItCase{"stored16_unsigned", true, false, false, IT_STORED, false},
                      ItCase{"stored16_stereo", true, true, true, IT_STORED, true},
                      ItCase{"it214_8", false, false, true, IT_COMPRESSED_214, true},
                      ItCase{"it215_8_stereo", false, true, true, IT_COMPRESSED_215, true},
                      ItCase{"it214_16_unsigned", true, false, false, IT_COMPRESSED_214, true},
                      ItCase{"it215_16", true, false, true, IT_COMPRESSED_215, true}),
    [](const ::testing::TestParamInfo<ItCase>& info) { return std::string(info.param.what); });

// A module cut anywhere loads (or is refused) and keeps every entry inside
// the bytes its source holds.
TEST_F(XmItReaders, CutModulesKeepTheirEntriesInsideTheirSources) {
    XmModuleSpec xm;
    xm.instruments = {{"i", {xm_sample("a", true, wave(200, 9000, 1)), xm_sample("b", false, wave(90, 90, 2))}}};
    ItSampleSpec it;
    it.left = wave(5000, 90, 1);
    it.compression = IT_COMPRESSED_215;
    ItModuleSpec itm;
    itm.samples = {it, it};
    for (const Bytes& whole : {write_xm(xm), write_it(itm)}) {
        for (size_t cut = 0; cut < whole.size(); cut += 37) {
            Bytes part(whole.begin(), whole.begin() + long(cut));
            if (load_module_bytes(part, "CUT.BIN") != LOAD_OK) continue;
            for (int i = 0; i < sample_count; ++i) {
                const SampleEntry& e = entry(i);
                if (e.length == 0) continue;  // an empty slot holds nothing to read
                const int64_t size = dos_file_length(sample_source(e));
                EXPECT_LE(uint64_t(e.file_offset) + e.length, uint64_t(size))
                    << cut << " " << loaded_module_format_name() << " entry " << i << " in image " << int(e.in_image);
                EXPECT_LE(e.loop_end, e.length);
                EXPECT_EQ(e.length % frame_bytes(e), 0u);
            }
        }
    }
}

// Every sample libxmp gives becomes an entry with its data in the image,
// its loops in bytes, its name, volume and rate.
TEST_F(XmItReaders, FallbackReadsSoundtrackerAndMmd1ModulesEndToEnd) {
    XmpSampleSpec one;
    one.name = "kick";
    one.frames = wave(400, 100, 1);
    XmpSampleSpec two;
    two.name = "hat";
    two.frames = wave(200, 60, 2);
    two.loop_start = 50, two.loop_length = 100;
    two.volume = 32;
    XmpModuleSpec layout;
    layout.samples = {one, two};
    for (const Bytes& bytes : {write_soundtracker15(layout), write_mmd1(layout)}) {
        FallbackModule module;
        ASSERT_EQ(fallback_read_module(bytes.data(), bytes.size(), nullptr, module), FALLBACK_OK);
        load(bytes, "OLD.MOD");
        EXPECT_STREQ(loaded_module_reader_name(), "libxmp");
        EXPECT_EQ(loaded_module_format_name(), module.format);
        ASSERT_EQ(sample_count, module.samples.size());
        ASSERT_EQ(sample_count, 2);
        for (int i = 0; i < sample_count; ++i) {
            SCOPED_TRACE(i);
            const FallbackSample& s = module.samples[size_t(i)];
            const SampleEntry& e = entry(i);
            const uint32_t unit = s.bits / 8;
            EXPECT_EQ(e.name, s.name);
            EXPECT_EQ(e.in_image, 1);
            EXPECT_EQ(e.sixteen_bit, s.bits == 16);
            EXPECT_EQ(e.length, s.data.size());
            EXPECT_EQ(e.looping, s.looping);
            EXPECT_EQ(e.loop_start, s.loop_start * unit);
            EXPECT_EQ(e.loop_end, s.loop_end * unit);
            EXPECT_EQ(e.volume, s.volume);
            EXPECT_EQ(e.rate, s.rate);
            EXPECT_EQ(decoded_bytes(e), s.data);
        }
        EXPECT_STREQ(entry(0).name, "kick");
        EXPECT_EQ(decoded_bytes(entry(0)), expected_sample_bytes(one));
        EXPECT_EQ(entry(1).looping, 1);
    }
}

// A module our readers take keeps their reading, though libxmp reads it too.
TEST_F(XmItReaders, ModulesOfOurFormatsAreNotHandedToTheFallback) {
    ModuleSpec layout = module_of({sample_of(100, 0x21), sample_of(64, 0x42)});
    const Bytes mod = write_mod(layout);
    FallbackModule module;
    ASSERT_EQ(fallback_read_module(mod.data(), mod.size(), nullptr, module), FALLBACK_OK);
    load(mod, "KEEP.MOD");
    EXPECT_STREQ(loaded_module_format_name(), "MOD");
    EXPECT_STREQ(loaded_module_reader_name(), "wavepick");
    EXPECT_EQ(module_image, NO_FILE);
    ASSERT_GE(sample_count, 2);
    EXPECT_EQ(entry(0).in_image, 0);
    EXPECT_EQ(entry(0).length, 100u);
    EXPECT_EQ(decoded_bytes(entry(0)), Bytes(100, 0x21));
}

// A reader that declines a file of its signature leaves the loaded module
// as it was when nothing else reads the file.
TEST_F(XmItReaders, DeclinedFileLeavesTheLoadedModule) {
    XmModuleSpec xm;
    xm.instruments = {{"i", {xm_sample("kept", false, wave(50, 50, 1))}}};
    load(write_xm(xm), "ONE.XM");
    Bytes other(400, 0);
    std::memcpy(other.data(), "Exte", 4);  // the signature without the rest of the header
    EXPECT_EQ(load_module_bytes(other, "TWO.XM"), LOAD_NOT_SUPPORTED);
    EXPECT_EQ(sample_count, 1);
    EXPECT_STREQ(entry(0).name, "kept");
    EXPECT_STREQ(loaded_module_format_name(), "XM");
}

// Modules of more samples than the full-screen list shows: a table with room
// keeps every one of them, with its own bytes; the list's table keeps the
// first 99 and the loader notes how many the module holds.
struct ManySamplesCase {
    const char* title;
    Bytes (*write)();
    const char* file_name;
    int count;
};

class ManySamples : public XmItReaders, public ::testing::WithParamInterface<ManySamplesCase> {};

TEST_P(ManySamples, TheLargeTableKeepsThemAllTheListsTableTheFirst99) {
    const ManySamplesCase& c = GetParam();
    const Bytes bytes = c.write();
    release_tables();
    ASSERT_TRUE(allocate_tables(LARGEST_SAMPLE_TABLE));
    EXPECT_EQ(sample_table_capacity, LARGEST_SAMPLE_TABLE);
    load(bytes, c.file_name);
    ASSERT_EQ(sample_count, c.count);
    EXPECT_EQ(module_sample_total, uint32_t(c.count));
    for (int i = 0; i < c.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(entry(i).name), "sample " + std::to_string(i));
        EXPECT_EQ(decoded_bytes(entry(i)), values_as_bytes(many_samples_values(i), false));
    }

    release_tables();
    ASSERT_TRUE(allocate_tables());
    EXPECT_EQ(sample_table_capacity, SAMPLE_TABLE_CAPACITY);
    load(bytes, c.file_name);
    ASSERT_EQ(sample_count, 99);
    EXPECT_EQ(module_sample_total, uint32_t(c.count));
    EXPECT_EQ(table_invariant_violation(), "");
    for (int i : {0, 57, 98}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded_bytes(entry(i)), values_as_bytes(many_samples_values(i), false));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ManySamples,
    ::testing::Values(
        ManySamplesCase{"xm_of_16_a_instrument", [] { return write_xm(xm_of_many_samples(140, 16)); }, "MANY.XM", 140},
        ManySamplesCase{"xm_of_1_a_instrument", [] { return write_xm(xm_of_many_samples(128, 1)); }, "MANY.XM", 128},
        ManySamplesCase{"xm_beyond_99_in_one_instrument", [] { return write_xm(xm_of_many_samples(105, 105)); },
                        "MANY.XM", 105},
        ManySamplesCase{"it", [] { return write_it(it_of_many_samples(150)); }, "MANY.IT", 150}),
    [](const ::testing::TestParamInfo<ManySamplesCase>& info) { return std::string(info.param.title); });

// A load that fails leaves the note of the loaded module as it was.
TEST_F(XmItReaders, AFailedLoadKeepsTheLoadedModulesCount) {
    load(write_it(it_of_many_samples(120)), "MANY.IT");
    ASSERT_EQ(sample_count, 99);
    EXPECT_EQ(load_module_bytes(Bytes(400, 0), "NONE.XYZ"), LOAD_NOT_SUPPORTED);
    EXPECT_EQ(module_sample_total, 120u);
    load(write_it(it_of_many_samples(3)), "FEW.IT");
    EXPECT_EQ(module_sample_total, 3u);
}

}  // namespace
