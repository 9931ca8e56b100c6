#include "modules/xmp_fallback.h"

#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "modules/fallback_reply.h"
#include "modules/library_helper.h"
#include "modules/module_loader.h"
#include "modules/sample_table.h"

namespace {

// A text field of libxmp's, which may fill its array without a terminator.
template <size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string base_name(const char* path) {
    if (path == nullptr) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

uint16_t result_of_libxmp_error(int error) {
    switch (-error) {
        case XMP_ERROR_FORMAT: return FALLBACK_NOT_A_MODULE;
        case XMP_ERROR_LOAD: return FALLBACK_DAMAGED;
        case XMP_ERROR_DEPACK: return FALLBACK_NOT_UNPACKED;
        case XMP_ERROR_SYSTEM: return xmp_syserrno() == ENOMEM ? FALLBACK_OUT_OF_MEMORY : FALLBACK_SYSTEM_ERROR;
        default: return FALLBACK_LIBRARY_ERROR;
    }
}

// libxmp's default volume of `volume_base` steps to the table's 0 to 255,
// the way the readers scale a 0-64 volume.
uint8_t scaled_volume(int volume, int volume_base) {
    if (volume_base <= 0) return 255;
    volume = std::clamp(volume, 0, volume_base);
    if (volume_base == 64) return scale_volume64(uint8_t(volume));
    return uint8_t((int64_t(volume) * 255 + volume_base / 2) / volume_base);
}

// What the samples of one module are measured against.
struct ModuleTuning {
    const xmp_instrument* instruments;
    int volume_base;  // the module's full volume
    // libxmp numbers the notes of MED modules from their own octaves, three
    // octaves below the others (a MED C-2, the note a sample sounds at its
    // own rate, is libxmp note 24, where a MOD's C-2 is 60), and raises every
    // MED instrument by 36 semitones to make up for it.
    int transpose_offset;
};

ModuleTuning tuning_of(const xmp_module_info& info) {
    const std::string format = text_of(info.mod->type);
    return {info.mod->xxi, info.vol_base, format.find("MED") != std::string::npos ? 36 : 0};
}

// The instrument part that plays each sample: the first one naming it.
struct SampleUse {
    const xmp_instrument* instrument = nullptr;
    const xmp_subinstrument* sub = nullptr;
};

std::vector<SampleUse> sample_uses(const xmp_module& mod) {
    std::vector<SampleUse> uses(size_t(std::max(mod.smp, 0)));
    if (mod.xxi == nullptr) return uses;
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& instrument = mod.xxi[i];
        if (instrument.sub == nullptr) continue;
        for (int j = 0; j < instrument.nsm; ++j) {
            const int sid = instrument.sub[j].sid;
            if (sid < 0 || sid >= mod.smp || uses[size_t(sid)].sub != nullptr) continue;
            uses[size_t(sid)] = {&instrument, &instrument.sub[j]};
        }
    }
    return uses;
}

// False for a slot with nothing to copy.
bool copy_sample(const xmp_sample& source, const SampleUse& use, const ModuleTuning& tuning, FallbackSample& sample) {
    if (source.len <= 0 || source.data == nullptr || (source.flg & XMP_SAMPLE_SYNTH)) return false;
    sample.bits = (source.flg & XMP_SAMPLE_16BIT) ? 16 : 8;
    sample.channels = 1;
    // All len frames, those after a loop end too: they are the module's.
    // The frames libxmp keeps for its mixer (an unrolled loop, guard frames)
    // lie beyond len and are not part of the sample.
    sample.frames = uint32_t(source.len);
    sample.looping = (source.flg & XMP_SAMPLE_LOOP) != 0;
    sample.ping_pong = sample.looping && (source.flg & XMP_SAMPLE_LOOP_BIDIR) != 0;
    sample.reverse = sample.looping && (source.flg & XMP_SAMPLE_LOOP_REVERSE) != 0;
    sample.loop_start = uint32_t(std::clamp(source.lps, 0, source.len));
    sample.loop_end = uint32_t(std::clamp(source.lpe, int(sample.loop_start), source.len));
    // libxmp allocates len frames of the sample's width (and guard frames
    // around them), so these bytes are all its own.
    const size_t bytes = size_t(sample.frames) * (sample.bits / 8);
    sample.data.assign(source.data, source.data + bytes);

    const std::string own_name = text_of(source.name);
    if (use.sub != nullptr) {
        const std::string instrument_name = text_of(use.instrument->name);
        sample.name = instrument_name.empty() ? own_name : instrument_name;
        sample.instrument = int(use.instrument - tuning.instruments);
        sample.volume = scaled_volume(use.sub->vol, tuning.volume_base);
        sample.rate = fallback_rate(use.sub->xpo - tuning.transpose_offset, use.sub->fin);
        sample.tuned = true;
        sample.transpose = use.sub->xpo - tuning.transpose_offset;
        sample.finetune = use.sub->fin;
    } else {
        sample.name = own_name;
        sample.volume = 255;
        sample.rate = DEFAULT_SAMPLE_RATE;
    }
    return true;
}

}  // namespace

uint32_t fallback_rate(int transpose, int finetune) {
    // libxmp tunes a sample by the note it plays at a period of 428, its
    // note 60, C-5 (the MOD's C-2, which sounds at 8363 Hz on the NTSC
    // Amiga clock): xpo semitones and fin 128ths of a semitone from it. So
    //     rate = 8363 × 2^((xpo + fin / 128) / 12).
    // A MOD finetune step is an eighth of a semitone (fin 16); finetune +1
    // gives 8424 Hz against the 8413 of the trackers' period tables, whose
    // periods are rounded to whole numbers.
    const double semitones = std::clamp(double(transpose) + double(finetune) / 128.0, -120.0, 120.0);
    return uint32_t(std::lround(DEFAULT_SAMPLE_RATE * std::exp2(semitones / 12.0)));
}

namespace {

// Reads the module in `file` with libxmp, in the process that calls it:
// the helper's work.
uint16_t read_module_file(FILE* file, long size, FallbackModule& module) {
    module = FallbackModule{};
    xmp_context context = xmp_create_context();
    if (context == nullptr) return FALLBACK_OUT_OF_MEMORY;
    const int loaded = xmp_load_module_from_file(context, file, size);
    if (loaded != 0) {
        const uint16_t result = result_of_libxmp_error(loaded);
        xmp_free_context(context);
        return result;
    }
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    if (info.mod == nullptr) {
        xmp_release_module(context);
        xmp_free_context(context);
        return FALLBACK_LIBRARY_ERROR;
    }
    const xmp_module& mod = *info.mod;
    module.format = text_of(mod.type);
    module.title = text_of(mod.name);
    if (mod.xxs != nullptr) {
        const std::vector<SampleUse> uses = sample_uses(mod);
        const ModuleTuning tuning = tuning_of(info);
        for (int i = 0; i < mod.smp; ++i) {
            FallbackSample sample;
            sample.index = i;
            if (!copy_sample(mod.xxs[i], uses[size_t(i)], tuning, sample)) continue;
            ++module.sample_total;
            // The largest table takes no more; the rest are only counted.
            if (module.samples.size() < size_t(LARGEST_SAMPLE_TABLE)) module.samples.push_back(std::move(sample));
        }
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return FALLBACK_OK;
}

constexpr uint8_t REQUEST_LOAD = 'L';
constexpr uint8_t REQUEST_TEST = 'T';

// In the helper: one request on the module file, its answer encoded.
void libxmp_work(const std::vector<uint8_t>& argument, FILE* file, long size, std::vector<uint8_t>& reply) {
    FallbackModule module;
    uint16_t result = FALLBACK_LIBRARY_ERROR;
    if (argument.size() == 1 && argument[0] == REQUEST_TEST) {
        xmp_test_info info{};
        const bool known = xmp_test_module_from_file(file, &info) == 0;
        if (known) module.format = text_of(info.type);
        result = known ? FALLBACK_OK : FALLBACK_NOT_A_MODULE;
    } else if (argument.size() == 1 && argument[0] == REQUEST_LOAD) {
        result = read_module_file(file, size, module);
    }
    encode_fallback_reply(result, module, reply);
}

int last_crash_signal = 0;

// The helper's answer to a request on `bytes`, as a result and a module.
uint16_t ask_libxmp(uint8_t request, const uint8_t* bytes, size_t size, FallbackModule& module) {
    module = FallbackModule{};
    HelperAnswer answer = ask_library_helper(libxmp_work, {request}, bytes, size);
    switch (answer.outcome) {
        case HelperOutcome::replied: break;
        case HelperOutcome::crashed:
            last_crash_signal = answer.signal;
            return FALLBACK_CRASHED;
        case HelperOutcome::timed_out: return FALLBACK_TIMED_OUT;
        case HelperOutcome::out_of_memory: return FALLBACK_OUT_OF_MEMORY;
        case HelperOutcome::unavailable: return FALLBACK_SYSTEM_ERROR;
    }
    uint16_t result = FALLBACK_LIBRARY_ERROR;
    // An answer that is no well-formed message is the library's failure,
    // and the helper that sent it is not asked again.
    if (!decode_fallback_reply(answer.reply.data(), answer.reply.size(), result, module)) {
        stop_library_helper();
        return FALLBACK_LIBRARY_ERROR;
    }
    // What libxmp took before it ran out may still be taken: the next file
    // gets a fresh helper.
    if (result == FALLBACK_OUT_OF_MEMORY) stop_library_helper();
    return result;
}

bool acceptable_size(const uint8_t* bytes, size_t size) {
    return bytes != nullptr && size != 0 && size <= size_t(LONG_MAX);
}

}  // namespace

uint16_t fallback_read_module(const uint8_t* bytes, size_t size, const char* path, FallbackModule& module) {
    module = FallbackModule{};
    if (bytes == nullptr || size == 0) return FALLBACK_NOT_A_MODULE;
    if (size > size_t(LONG_MAX)) return FALLBACK_TOO_LARGE;
    const uint16_t result = ask_libxmp(REQUEST_LOAD, bytes, size, module);
    if (result == FALLBACK_OK && module.title.empty()) module.title = base_name(path);
    return result;
}

int fallback_crash_signal() { return last_crash_signal; }

uint16_t fallback_read_module_in_process(const uint8_t* bytes, size_t size, const char* path,
                                         FallbackModule& module) {
    module = FallbackModule{};
    if (bytes == nullptr || size == 0) return FALLBACK_NOT_A_MODULE;
    if (size > size_t(LONG_MAX)) return FALLBACK_TOO_LARGE;
    FILE* file = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
    if (file == nullptr) return FALLBACK_SYSTEM_ERROR;
    uint16_t result = FALLBACK_OUT_OF_MEMORY;
    try {
        result = read_module_file(file, long(size), module);
    } catch (const std::bad_alloc&) {
        module = FallbackModule{};
    }
    std::fclose(file);
    if (result == FALLBACK_OK && module.title.empty()) module.title = base_name(path);
    return result;
}

const char* fallback_result_text(uint16_t result) {
    switch (result) {
        case FALLBACK_OK: return "read";
        case FALLBACK_NOT_A_MODULE: return "not a module libxmp reads";
        case FALLBACK_DAMAGED: return "the module is damaged";
        case FALLBACK_NOT_UNPACKED: return "the packed module does not unpack";
        case FALLBACK_OUT_OF_MEMORY: return "out of memory";
        case FALLBACK_TOO_LARGE: return "the module is too large";
        case FALLBACK_SYSTEM_ERROR: return "a system error stopped libxmp";
        case FALLBACK_CRASHED: return "libxmp crashed reading it";
        case FALLBACK_TIMED_OUT: return "libxmp took too long reading it";
        default: return "libxmp failed";
    }
}

bool fallback_recognises(const uint8_t* bytes, size_t size, std::string* format) {
    if (!acceptable_size(bytes, size)) return false;
    FallbackModule module;
    if (ask_libxmp(REQUEST_TEST, bytes, size, module) != FALLBACK_OK) return false;
    if (format != nullptr) *format = module.format;
    return true;
}
