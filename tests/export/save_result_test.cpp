// Saving as a value: what save_entry did comes back in its result (kind,
// error, the whole path, the bytes), and nothing reaches the status line.
#include <cerrno>
#include <functional>

#include "export/riff_metadata.h"
#include "export/sample_headers.h"
#include "export/save_sample.h"
#include "export_fixture.h"

namespace {

struct ResultCase {
    const char* title;
    // Sets up the module and the entry, and changes the options.
    std::function<SampleEntry(ExportTest&, SaveOptions&)> prepare;
    SaveKind kind;
    int error;
    const char* file;      // under the options' folder; "" when the result names no file
    uint64_t bytes;        // of the saved file
    const char* refusal;   // save_refusal_text for entry 3; "" for none
};

SampleEntry plain(ExportTest& t, uint32_t length, uint32_t module_bytes) {
    t.open_module(Bytes(module_bytes, 0x41));
    return t.entry_at(3, "plain", "SONG03", 0, length);
}

TEST_F(ExportTest, SaveEntryTellsWhatItDidInItsResult) {
    const std::string folder = dir + "/given/";
    std::filesystem::create_directories(folder);
    const ResultCase cases[] = {
        {"saved", [](ExportTest& t, SaveOptions&) { return plain(t, 10, 10); }, SaveKind::saved, 0, "SONG03", 10, ""},
        {"empty", [](ExportTest& t, SaveOptions&) { return plain(t, 0, 10); }, SaveKind::refused_empty, 0, "", 0,
         "Not Saving: No sample bytes..whats the point?"},
        {"header",
         [](ExportTest& t, SaveOptions& o) {
             SampleEntry entry = plain(t, 10, 10);
             entry.sixteen_bit = 1;
             o.format = SAVE_XTRACKER;
             return entry;
         },
         SaveKind::refused_header, 0, "", 0, "Not Saving: an X-Tracker sample has no 16-bit mark"},
        {"short_module", [](ExportTest& t, SaveOptions&) { return plain(t, 4000, 2000); },
         SaveKind::refused_short_module, 0, "", 0, "Sample 3 needs 4,000 bytes at offset 0; the module ends at 2,000"},
        {"no_folder",
         [](ExportTest& t, SaveOptions& o) {
             o.folder += "missing/";
             return plain(t, 10, 10);
         },
         SaveKind::cannot_open, ENOENT, "missing/SONG03", 0, ""},
        {"folder_under_the_name",
         [&](ExportTest& t, SaveOptions&) {
             std::filesystem::create_directories(folder + "SONG03");
             return plain(t, 10, 10);
         },
         SaveKind::cannot_open, EISDIR, "SONG03", 0, ""},
        {"kept",
         [&](ExportTest& t, SaveOptions& o) {
             write_host_file(folder + "SONG03", Bytes{9, 9});
             o.existing = ExistingFile::keep;
             return plain(t, 10, 10);
         },
         SaveKind::kept_existing, EEXIST, "SONG03", 0, ""},
        {"wav_with_loop",
         [](ExportTest& t, SaveOptions& o) {
             SampleEntry entry = plain(t, 11, 11);
             entry.looping = 1;
             entry.loop_start = 2;
             entry.loop_end = 8;
             o.format = SAVE_WAV;
             o.wav_loop = true;
             return entry;
         },
         SaveKind::saved, 0, "SONG03", WAV_HEADER_BYTES + 11 + 1 + WAV_LOOP_CHUNK_BYTES, ""},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SaveOptions options;
        options.folder = folder;
        const SampleEntry entry = c.prepare(*this, options);
        reset_status_line();
        const SaveResult result = save_entry(entry, {module_file, dos_file_length(module_file)}, options);
        EXPECT_EQ(int(result.kind), int(c.kind));
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.path, c.file[0] == '\0' ? std::string() : folder + c.file);
        EXPECT_EQ(result.bytes, c.bytes);
        EXPECT_EQ(save_refusal_text(result, entry, 3), c.refusal);
        EXPECT_EQ(status_line_text(), "");  // saving itself tells the user nothing
        if (c.kind == SaveKind::saved) {
            const Bytes saved = read_host_file(folder + c.file);
            EXPECT_EQ(saved.size(), c.bytes);
            if (options.format == SAVE_WAV) {
                // The RIFF size counts everything after its field, loop chunk included.
                ASSERT_GE(saved.size(), 8u);
                EXPECT_EQ(uint64_t(saved[4] | saved[5] << 8 | saved[6] << 16 | uint32_t(saved[7]) << 24),
                          saved.size() - 8);
            }
        }
        if (c.kind == SaveKind::kept_existing) {
            EXPECT_EQ(read_host_file(folder + c.file), (Bytes{9, 9}));
        }
    }
}

// With the sample's metadata given, a WAV file with its loops carries all
// of it behind the data (pad byte, "smpl" with both loops, "LIST" with the
// names) in place of the bare loop chunk, and the RIFF size counts it.
TEST_F(ExportTest, SaveEntryWritesTheWavMetadataChunksBehindTheData) {
    const std::string folder = dir + "/given/";
    std::filesystem::create_directories(folder);
    SampleEntry entry = plain(*this, 11, 11);
    entry.looping = 1;
    entry.loop_start = 2;
    entry.loop_end = 8;
    entry.sustain_looping = 1;
    entry.sustain_start = 1;
    entry.sustain_end = 5;
    const SampleMetadata metadata = sample_metadata(entry, "Lead", "SONG.IT");
    const std::vector<uint8_t> chunks = wav_metadata_chunks(metadata, entry.length);
    ASSERT_EQ(metadata.loops.size(), 2u);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks[0], 0);  // the pad byte of the odd-sized data

    SaveOptions options;
    options.folder = folder;
    options.format = SAVE_WAV;
    options.wav_loop = true;
    options.wav_metadata = &metadata;
    const SaveResult result = save_entry(entry, {module_file, dos_file_length(module_file)}, options);
    ASSERT_EQ(int(result.kind), int(SaveKind::saved));
    const Bytes saved = read_host_file(folder + "SONG03");
    ASSERT_EQ(saved.size(), WAV_HEADER_BYTES + 11 + chunks.size());
    EXPECT_EQ(result.bytes, saved.size());
    EXPECT_EQ(uint64_t(saved[4] | saved[5] << 8 | saved[6] << 16 | uint32_t(saved[7]) << 24), saved.size() - 8);
    EXPECT_EQ(Bytes(saved.begin() + WAV_HEADER_BYTES + 11, saved.end()), Bytes(chunks.begin(), chunks.end()));
    const std::string text(saved.begin(), saved.end());
    EXPECT_NE(text.find("smpl"), std::string::npos);
    EXPECT_NE(text.find("INAM"), std::string::npos);
    EXPECT_NE(text.find("SONG.IT"), std::string::npos);

    // Without wav_loop the metadata is not written: a plain WAV file.
    options.wav_loop = false;
    ASSERT_EQ(int(save_entry(entry, {module_file, dos_file_length(module_file)}, options).kind), int(SaveKind::saved));
    const Bytes plain_file = read_host_file(folder + "SONG03");
    ASSERT_EQ(plain_file.size(), WAV_HEADER_BYTES + 11);
    // The same data in both, the header alike but for the RIFF size.
    EXPECT_EQ(Bytes(saved.begin() + 8, saved.begin() + WAV_HEADER_BYTES + 11), Bytes(plain_file.begin() + 8, plain_file.end()));
}

}  // namespace
