#include "export/wav_file.h"

#include <vector>

#include "export/frame_pieces.h"
#include "platform/dos/riff_header.h"

namespace {

bool write_bytes(FileHandle file, const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.empty() || dos_write(file, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size())) return true;
    error = dos_last_error_text();
    return false;
}

}  // namespace

bool write_wav_file(FileHandle file, uint8_t bits, uint8_t channels, const SampleMetadata& metadata,
                    const WavFrameSource& source, std::string& error) {
    const uint64_t data_bytes = uint64_t(metadata.frames) * channels * (bits / 8u);
    const std::vector<uint8_t> chunks = wav_metadata_chunks(metadata, data_bytes);
    if (36 + data_bytes + chunks.size() > UINT32_MAX) {
        error = "too long for a WAV file";
        return false;
    }
    uint8_t header[RIFF_WAVE_HEADER_BYTES];
    riff_wave_header(header, PcmLayout{channels, metadata.rate, bits}, uint32_t(data_bytes));
    riff_put32(header + 4, uint32_t(36 + data_bytes + chunks.size()));
    if (!write_bytes(file, std::vector<uint8_t>(header, header + sizeof header), error)) return false;
    std::vector<uint8_t> bytes;
    const auto write_piece = [&](const int32_t* values, uint32_t frames) {
        bytes.clear();
        for (size_t i = 0; i < size_t(frames) * channels; ++i) {
            if (bits == 16) {
                bytes.push_back(uint8_t(values[i]));
                bytes.push_back(uint8_t(uint32_t(values[i]) >> 8));
            } else {
                bytes.push_back(uint8_t(values[i] + 128));
            }
        }
        return write_bytes(file, bytes, error);
    };
    if (!take_frame_pieces(source, metadata.frames, channels, write_piece, error)) return false;
    return write_bytes(file, chunks, error);
}
