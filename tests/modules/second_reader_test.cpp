// Every fixture module and every demo module read by our readers and by
// libxmp, our second reader: each sample's bytes must be the same, taken as
// signed 8-bit values. The differences that are libxmp's own, each with its
// reason, are the exceptions listed below; nothing else may differ.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demo_module_set.h"
#include "fixtures/mended_layouts.h"
#include "module_test_support.h"
#include "modules/sample_data.h"

namespace {

struct Case {
    std::string name;
    std::string format;  // as all_module_writers names it
    Bytes bytes;
};

std::string format_of_file(const std::string& file) {
    if (file == "VARIANT.S3M") return "S3M variant";
    return file.substr(file.find('.') + 1);
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const ModuleWriter& w : all_module_writers()) {
        cases.push_back({std::string("fixture ") + w.format, w.format, w.write(small_module_spec())});
    }
    for (const DemoModule& demo : demo_modules()) {
        cases.push_back({"demo " + demo.file, format_of_file(demo.file), demo.bytes});
    }
    for (const MendedLayout& mended : mended_layouts()) {
        cases.push_back({"mended " + mended.name, mended.format, mended.bytes});
    }
    return cases;
}

// Formats libxmp does not read as our readers do, whole.
bool libxmp_reads(const std::string& format) {
    // The variant's layout, DSM's and this DMF's are not ones libxmp knows
    // (it answers "not a module"); its PSM loader reads the sample
    // directory from header fields that the old PSM layout does not fill,
    // where ours hunts for the sample chunks, so it finds no samples.
    return format != "S3M variant" && format != "DSM" && format != "DMF" && format != "PSM";
}

// A sample's bytes as the raw signed save writes them, read the way saving
// reads them; `whole` is false when the module does not hold all of them
// (saving refuses the sample then), and the bytes are those it holds.
struct OurSample {
    Bytes bytes;
    bool whole = true;
    uint32_t loop_end = 0;
};

OurSample our_sample(const SampleEntry& entry) {
    OurSample sample;
    const int64_t length = loaded_length_of(entry);
    uint64_t held = entry.length;
    if (length < 0 || uint64_t(entry.file_offset) + entry.length > uint64_t(length)) {
        sample.whole = false;
        held = length > int64_t(entry.file_offset) ? uint64_t(length) - entry.file_offset : 0;
    }
    sample.bytes.resize(held);
    const FileHandle source = sample_source(entry);
    EXPECT_EQ(dos_seek(source, int64_t(entry.file_offset), SEEK_FROM_START), int64_t(entry.file_offset));
    DeltaState state;
    for (uint64_t done = 0; done < held;) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(held - done, SAMPLE_BUFFER_SIZE));
        EXPECT_EQ(dos_read(source, sample.bytes.data() + done, piece), int32_t(piece));
        decode_piece(entry, state, sample.bytes.data() + done, piece, !entry.is_signed);
        done += piece;
    }
    return sample;
}

struct TheirSample {
    Bytes bytes;
    bool looping = false;
    uint32_t loop_end = 0;
};

// libxmp's samples that hold data, in the module's order; false when it
// does not read the module.
bool their_samples(const Bytes& bytes, std::vector<TheirSample>& samples, std::string& type) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(context);
        return false;
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    type = info.mod->type;
    for (int i = 0; i < info.mod->smp; ++i) {
        const xmp_sample& s = info.mod->xxs[i];
        if (s.len <= 0 || s.data == nullptr) continue;
        TheirSample sample;
        const size_t unit = (s.flg & XMP_SAMPLE_16BIT) ? 2 : 1;
        sample.bytes.assign(s.data, s.data + size_t(s.len) * unit);
        sample.looping = (s.flg & XMP_SAMPLE_LOOP) != 0;
        sample.loop_end = uint32_t(s.lpe) * uint32_t(unit);
        samples.push_back(std::move(sample));
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return true;
}

// OKT stores 7-bit values in the samples it plays in its 8-voice mode;
// libxmp doubles them to 8 bits, we keep the bytes the module holds.
bool doubled(const Bytes& ours, const Bytes& theirs) {
    if (ours.size() != theirs.size()) return false;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (uint8_t(ours[i] << 1) != theirs[i]) return false;
    }
    return true;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SecondReader : public ModuleTest, public ::testing::WithParamInterface<Case> {};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(uint8_t(c)) ? c : '_';
    return name;
}

TEST_P(SecondReader, EverySampleHoldsTheBytesLibxmpReads) {
    const Case& c = GetParam();
    std::vector<TheirSample> theirs;
    std::string type;
    const bool read = their_samples(c.bytes, theirs, type);
    if (!libxmp_reads(c.format)) {
        // Listed above as a layout libxmp does not read like ours.
        EXPECT_TRUE(!read || theirs.empty()) << type;
        return;
    }
    ASSERT_TRUE(read) << "libxmp does not read it";
    load(c.bytes, "TEST" + std::string(".") + c.format.substr(0, 3));
    std::vector<OurSample> ours;
    for (int i = 0; i < sample_count; ++i) {
        if (SampleTable[i].length == 0) continue;
        OurSample sample = our_sample(SampleTable[i]);
        // A sample that begins where a cut file ends: libxmp keeps no data
        // for it, we list it and saving refuses it.
        if (!sample.whole && sample.bytes.empty()) continue;
        ours.push_back(std::move(sample));
    }
    ASSERT_EQ(ours.size(), theirs.size()) << type;
    RecordProperty("samples_compared", int(ours.size()));
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i) + " of " + type);
        Bytes mine = ours[i].bytes;
        Bytes other = theirs[i].bytes;
        if (!ours[i].whole) {
            // A module cut short: saving refuses the sample, libxmp fills
            // what is missing with silence. The bytes the module holds agree.
            ASSERT_LE(mine.size(), other.size());
            EXPECT_TRUE(std::all_of(other.begin() + long(mine.size()), other.end(), [](uint8_t b) { return b == 0; }));
            other.resize(mine.size());
        }
        ASSERT_EQ(mine.size(), other.size());
        const size_t loop_end = theirs[i].loop_end;
        if (theirs[i].looping && loop_end < other.size()) {
            // libxmp copies the loop's first 4 bytes over the 4 after its
            // end (guard bytes for its mixer's interpolation): those are no
            // longer the module's.
            const size_t guard_end = std::min(other.size(), loop_end + 4);
            std::copy(mine.begin() + long(loop_end), mine.begin() + long(guard_end), other.begin() + long(loop_end));
        }
        if (c.format == "OKT" && doubled(mine, other)) continue;
        EXPECT_TRUE(mine == other);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SecondReader, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
