// A sample as a WAV file written from its frames (the ripper's path for
// frames it has changed, such as an unrolled loop): the header, the data
// (8-bit unsigned, 16-bit signed), then the chunks --wav-loops adds.
#pragma once
#include "export/frame_pieces.h"
#include <cstdint>
#include <functional>
#include <string>

#include "export/riff_metadata.h"
#include "platform/platform.h"

using WavFrameSource = FrameSource;

bool write_wav_file(FileHandle file, uint8_t bits, uint8_t channels, const SampleMetadata& metadata,
                    const WavFrameSource& source, std::string& error);
