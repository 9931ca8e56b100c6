/*
 * Feeds a sample's frames to libFLAC's stream encoder, which sends its output back through the
 * callbacks here to the open file. The metadata blocks are built and handed over before the
 * encoder starts; the frames follow in pieces, and finishing flushes the last of them and
 * completes the header. The callbacks share one Output, whose failed flag tells a failed write
 * from an encoder error when the message is chosen.
 */
#include "export/flac_file.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <memory>

#include "export/frame_pieces.h"
#include "platform/dos/riff_header.h"

namespace {

// libFLAC's preset 5, its default: a good size at well above disk speed.
constexpr unsigned COMPRESSION_LEVEL = 5;

struct Output {
    FileHandle file;
    bool failed = false;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* client) {
    Output& out = *static_cast<Output*>(client);
    // dos_write answers an int32_t count, so a buffer goes out in pieces of at most 2^30 bytes,
    // which that type can hold.
    while (bytes > 0) {
        const uint32_t piece = bytes < (1u << 30) ? uint32_t(bytes) : (1u << 30);
        if (dos_write(out.file, buffer, piece) != int32_t(piece)) {
            out.failed = true;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        buffer += piece;
        bytes -= piece;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    Output& out = *static_cast<Output*>(client);
    return dos_seek(out.file, int64_t(offset), SEEK_FROM_START) == int64_t(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                                  : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    Output& out = *static_cast<Output*>(client);
    // Moving by 0 from the current place changes nothing and answers the position.
    const int64_t at = dos_seek(out.file, 0, SEEK_FROM_CURRENT);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// The metadata blocks the encoder writes, freed with it.
struct Blocks {
    std::vector<FLAC__StreamMetadata*> list;
    ~Blocks() {
        for (FLAC__StreamMetadata* block : list) FLAC__metadata_object_delete(block);
    }
};

bool add_comment(FLAC__StreamMetadata* comments, const char* name, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str())) return false;
    // With copy false the comment block takes over the entry's memory instead of duplicating it.
    return FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false);
}

bool build_blocks(const FlacSample& sample, Blocks& blocks) {
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (comments == nullptr) return false;
    // Listed at once, so that Blocks frees it on each early return below.
    blocks.list.push_back(comments);
    const SampleMetadata& m = sample.metadata;
    if (!m.name.empty() && !add_comment(comments, "TITLE", m.name)) return false;
    if (!m.loops.empty()) {
        // Only the first loop in the list is told. Frames 100 to 199 give a length of 100; the sum
        // is 64-bit because a loop over the full 32-bit range is 2^32 frames long.
        const SampleLoop& loop = m.loops.front();
        if (!add_comment(comments, "LOOPSTART", std::to_string(loop.first)) ||
            !add_comment(comments, "LOOPLENGTH", std::to_string(uint64_t(loop.last) - loop.first + 1)))
            return false;
    }
    for (const std::vector<uint8_t>& contents : flac_riff_blocks(sample)) {
        FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
        if (block == nullptr) return false;
        blocks.list.push_back(block);
        std::memcpy(block->data.application.id, "riff", 4);
        // The last argument asks for a copy, since contents belongs to a temporary that ends with
        // this loop; the cast only meets the parameter's type.
        if (!FLAC__metadata_object_application_set_data(block, const_cast<FLAC__byte*>(contents.data()),
                                                        unsigned(contents.size()), true))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::vector<uint8_t>> flac_riff_blocks(const FlacSample& sample) {
    const uint64_t data_bytes = uint64_t(sample.metadata.frames) * sample.channels * (sample.bits / 8u);
    const std::vector<uint8_t> smpl =
        sample.metadata.loops.empty() ? std::vector<uint8_t>() : riff_smpl_chunk(sample.metadata);
    const std::vector<uint8_t> info = riff_info_chunk(sample.metadata);
    // A pad byte stands after odd data only when a chunk follows; it counts in the RIFF size but
    // gets no block of its own.
    const uint64_t pad = (!smpl.empty() || !info.empty()) ? data_bytes % 2 : 0;
    uint8_t header[RIFF_WAVE_HEADER_BYTES];
    riff_wave_header(header, PcmLayout{sample.channels, sample.metadata.rate, sample.bits}, uint32_t(data_bytes));
    // Replaces the size riff_wave_header wrote, so it must come after that call. 36 is the 44-byte
    // header less the 8 bytes of tag and size: 1001 data bytes and one loop without names give 36
    // + 1001 + 1 + 68 = 1106.
    riff_put32(header + 4, uint32_t(36 + data_bytes + pad + smpl.size() + info.size()));
    std::vector<std::vector<uint8_t>> blocks = {
        std::vector<uint8_t>(header, header + 12),
        std::vector<uint8_t>(header + 12, header + 36),
        std::vector<uint8_t>(header + 36, header + 44),
    };
    if (!smpl.empty()) blocks.push_back(smpl);
    if (!info.empty()) blocks.push_back(info);
    return blocks;
}

bool write_flac_file(FileHandle file, const FlacSample& sample, const FlacFrameSource& source, std::string& error) {
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    Blocks blocks;
    if (encoder == nullptr || !build_blocks(sample, blocks)) {
        error = "out of memory";
        return false;
    }
    FLAC__StreamEncoder* e = encoder.get();
    FLAC__stream_encoder_set_channels(e, sample.channels);
    FLAC__stream_encoder_set_bits_per_sample(e, sample.bits);
    FLAC__stream_encoder_set_sample_rate(e, sample.metadata.rate);
    FLAC__stream_encoder_set_compression_level(e, COMPRESSION_LEVEL);
    FLAC__stream_encoder_set_total_samples_estimate(e, sample.metadata.frames);
    FLAC__stream_encoder_set_metadata(e, blocks.list.data(), unsigned(blocks.list.size()));
    Output out{file};
    if (FLAC__stream_encoder_init_stream(e, write_bytes, seek_to, tell, nullptr, &out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        error = std::string("cannot encode: ") + FLAC__stream_encoder_get_resolved_state_string(e);
        return false;
    }
    const auto encode_piece = [&](const int32_t* values, uint32_t frames) {
        if (FLAC__stream_encoder_process_interleaved(e, values, frames)) return true;
        error = out.failed ? dos_last_error_text() : FLAC__stream_encoder_get_resolved_state_string(e);
        return false;
    };
    if (!take_frame_pieces(source, sample.metadata.frames, sample.channels, encode_piece, error)) {
        // Locals go in reverse order, so the encoder's deleter runs after out and blocks are gone;
        // finishing here ends its use of them while they live. The result is ignored to keep the
        // error already set.
        FLAC__stream_encoder_finish(e);
        return false;
    }
    // Success cannot be told before this: the last frames and the completed header are written
    // here, so a full disk may show only now.
    if (!FLAC__stream_encoder_finish(e)) {
        error = out.failed ? dos_last_error_text() : FLAC__stream_encoder_get_resolved_state_string(e);
        return false;
    }
    return true;
}
