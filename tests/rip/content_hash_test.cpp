#include "rip/content_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "export/export_fixture.h"
#include "export/save_sample.h"
#include "fixtures/module_writers.h"
#include "ui/sample_saving.h"

namespace {

// xxhsum's XXH3 128-bit hash of a file, as it prints it.
std::string xxhsum_128(const std::string& path) {
    FILE* pipe = popen(("xxhsum -H2 '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char line[512] = {};
    std::string text = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
    int status = pclose(pipe);
    if (status != 0) return "xxhsum failed: " + text;
    return text.substr(0, text.find(' '));
}

// The raw save with signed output writes a file; xxhsum hashes it; the
// content hash of the module's bytes must be that hash.
class SavedSampleHash : public ExportTest {};

TEST_F(SavedSampleHash, EqualsXxhsumOfTheRawSignedSave) {
    struct Case {
        uint32_t length;
        bool is_signed;
        bool packed;
    };
    const Case cases[] = {
        {1, true, false},       {1, false, false},      {1000, false, false},    {1000, true, true},
        {65534, false, true},   {65535, false, true},   {65535, true, false},    {140000, true, true},
        {140000, false, true},  {140000, false, false}, {200003, true, false},
    };
    save_format = SAVE_RAW;
    signed_output = 1;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + (c.is_signed ? " signed" : " unsigned") +
                     (c.packed ? " packed" : ""));
        // The sample sits behind a few other bytes, as in a module.
        Bytes module = noise(c.length + 37, seed++);
        open_module(module);
        SampleEntry& entry = entry_at(0, "noise", "NOISE00", 37, c.length);
        entry.is_signed = c.is_signed ? 1 : 0;
        entry.packed = c.packed ? 4 : 0;
        ASSERT_EQ(save_sample(0), 0);
        std::string saved = out_path("NOISE00");
        ASSERT_EQ(read_host_file(saved).size(), c.length);

        ContentHash hash = sample_content_hash(module.data() + 37, c.length, c.is_signed, c.packed);
        std::string hex = content_hash_hex(hash);
        EXPECT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex, xxhsum_128(saved));
    }
}

TEST(ContentHash, EmptySampleIsTheHashOfNothing) {
    char pattern[] = "/tmp/wavepick-hash-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string expected = xxhsum_128(pattern);
    std::remove(pattern);
    EXPECT_EQ(content_hash_hex(sample_content_hash(nullptr, 0, true, false)), expected);
    EXPECT_EQ(content_hash_hex(sample_content_hash(nullptr, 0, false, true)), expected);
}

TEST(ContentHash, HexIsLowercaseMostSignificantFirst) {
    ContentHash hash;
    for (size_t i = 0; i < hash.bytes.size(); ++i) hash.bytes[i] = uint8_t(0x0f + i * 0x11);
    EXPECT_EQ(content_hash_hex(hash), "0f2031425364758697a8b9cadbecfd0e");
}

// Signed data and the same sound stored unsigned, or delta-coded, save to
// the same bytes and so must hash alike; any changed byte must not.
TEST(ContentHash, SamplesThatSaveAlikeHashAlike) {
    const Bytes signed_data = noise(100000, 7);
    Bytes unsigned_data = signed_data;
    for (uint8_t& b : unsigned_data) b ^= 0x80;
    // Delta-coded forms of both, restarting at every save chunk.
    auto delta_coded = [](const Bytes& plain) {
        Bytes coded(plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            uint8_t previous = i % SAVE_CHUNK_BYTES == 0 ? 0 : plain[i - 1];
            coded[i] = uint8_t(plain[i] - previous);
        }
        return coded;
    };
    const ContentHash reference = sample_content_hash(signed_data.data(), signed_data.size(), true, false);
    Bytes packed_signed = delta_coded(signed_data);
    Bytes packed_unsigned = delta_coded(unsigned_data);
    EXPECT_EQ(sample_content_hash(unsigned_data.data(), unsigned_data.size(), false, false), reference);
    EXPECT_EQ(sample_content_hash(packed_signed.data(), packed_signed.size(), true, true), reference);
    EXPECT_EQ(sample_content_hash(packed_unsigned.data(), packed_unsigned.size(), false, true), reference);

    // The same bytes read the other way are a different sample.
    EXPECT_NE(sample_content_hash(signed_data.data(), signed_data.size(), false, false), reference);
    EXPECT_NE(sample_content_hash(signed_data.data(), signed_data.size(), true, true), reference);
    for (size_t at : {size_t(0), size_t(65533), size_t(65534), signed_data.size() - 1}) {
        Bytes changed = signed_data;
        changed[at] ^= 0x01;
        EXPECT_NE(sample_content_hash(changed.data(), changed.size(), true, false), reference) << at;
    }
    Bytes shorter(signed_data.begin(), signed_data.end() - 1);
    EXPECT_NE(sample_content_hash(shorter.data(), shorter.size(), true, false), reference);
}

// A packed sample of ones decodes to 1, 2, 3, ... and starts again at 1
// with byte 65,534, where the second save chunk begins.
TEST(ContentHash, PackedSumStartsAgainAtEveryChunk) {
    const size_t length = 2 * size_t(SAVE_CHUNK_BYTES) + 300;
    const Bytes ones(length, 1);
    Bytes restarted(length);
    Bytes running(length);
    for (size_t i = 0; i < length; ++i) {
        restarted[i] = uint8_t(i % SAVE_CHUNK_BYTES + 1);
        running[i] = uint8_t(i + 1);
    }
    const ContentHash packed = sample_content_hash(ones.data(), length, true, true);
    EXPECT_EQ(packed, sample_content_hash(restarted.data(), length, true, false));
    EXPECT_NE(packed, sample_content_hash(running.data(), length, true, false));
}

// Pieces of any size, aligned to a chunk or not, give the hash of the whole.
TEST(ContentHash, PiecesHashAsTheWhole) {
    const Bytes data = noise(3 * size_t(SAVE_CHUNK_BYTES) + 12345, 11);
    const std::vector<size_t> piece_sizes[] = {
        {1},  {7},  {SAVE_CHUNK_BYTES - 1}, {SAVE_CHUNK_BYTES}, {SAVE_CHUNK_BYTES + 1}, {1 << 16},
        {3, 65531, 1, 100000, 2},  // a piece ending one byte short of a chunk, the next one crossing it
    };
    for (bool is_signed : {true, false}) {
        for (bool packed : {false, true}) {
            const ContentHash whole = sample_content_hash(data.data(), data.size(), is_signed, packed);
            for (const std::vector<size_t>& sizes : piece_sizes) {
                SampleHasher hasher(is_signed, packed);
                size_t at = 0;
                for (size_t n = 0; at < data.size(); ++n) {
                    size_t piece = std::min(sizes[n % sizes.size()], data.size() - at);
                    hasher.add(data.data() + at, piece);
                    at += piece;
                }
                EXPECT_EQ(hasher.finish(), whole) << "signed " << is_signed << " packed " << packed
                                                  << " first piece " << sizes[0];
            }
        }
    }
}

}  // namespace
