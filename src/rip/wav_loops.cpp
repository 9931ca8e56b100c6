#include "rip/wav_loops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "export/riff_metadata.h"
#include "export/sample_headers.h"
#include "platform/dos/host_write.h"
#include "platform/platform.h"

namespace {

bool write_all(int fd, const uint8_t* bytes, size_t count, off_t at) {
    return host_write_all(fd, bytes, count, {.offset = at}) == count;
}

}  // namespace

bool wav_loop_points(const SampleEntry& entry, uint32_t& first, uint32_t& last) {
    if (entry.looping == 0) return false;
    // The entry counts bytes; the chunk counts frames.
    const uint32_t frame = frame_bytes(entry);
    uint32_t end = (entry.loop_end < entry.length ? entry.loop_end : entry.length) / frame;
    uint32_t start = entry.loop_start / frame;
    if (start >= end) return false;
    first = start;
    last = end - 1;
    return true;
}

std::vector<uint8_t> smpl_chunk(uint32_t rate, uint32_t first, uint32_t last) {
    uint8_t chunk[RIFF_SMPL_CHUNK_BYTES];
    riff_smpl_chunk(chunk, rate, first, last);
    return std::vector<uint8_t>(chunk, chunk + sizeof chunk);
}

namespace {

// The sample whose WAV file is being saved, and what went wrong with its chunk.
SampleEntry pending_entry{};
SampleMetadata pending_metadata;
bool pending = false;
std::string chunk_error;

bool add_pending_chunk(int fd) {
    if (!pending) return true;
    const SampleEntry& entry = pending_entry;
    const std::vector<uint8_t> chunks = wav_metadata_chunks(pending_metadata, entry.length);
    if (chunks.empty()) return true;
    struct stat info{};
    uint64_t plain_size = uint64_t(WAV_HEADER_BYTES) + entry.length;
    uint64_t riff_size = plain_size - 8 + chunks.size();
    if (::fstat(fd, &info) != 0 || uint64_t(info.st_size) != plain_size) {
        chunk_error = "cannot add the loop: the file is not the WAV file just saved";
        errno = EIO;
        return false;
    }
    if (riff_size > UINT32_MAX) {
        chunk_error = "cannot add the loop: the sample is too long for it";
        errno = EFBIG;
        return false;
    }
    uint8_t size_field[4];
    riff_put32(size_field, uint32_t(riff_size));
    if (!write_all(fd, chunks.data(), chunks.size(), off_t(plain_size)) ||
        !write_all(fd, size_field, sizeof size_field, 4)) {
        chunk_error = std::string("cannot add the loop: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

void prepare_wav_loop_chunk(const SampleEntry& entry, const std::string& name, const std::string& module_name) {
    pending_entry = entry;
    pending_metadata = sample_metadata(entry, name, module_name);
    pending = true;
    chunk_error.clear();
    dos_set_whole_file_finisher(add_pending_chunk);
}

void prepare_wav_loop_chunk_done() {
    pending = false;
    dos_set_whole_file_finisher(nullptr);
}

std::string wav_loop_chunk_error() { return chunk_error; }
