#include "platform/host/sound_cards.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/devices/audio_format.h"
#include "platform/host/audio_output.h"
#include "platform/devices/clock.h"
#include "platform/devices/dma_controller.h"
#include "platform/devices/gf1.h"
#include "platform/devices/interrupts.h"
#include "platform/dos/memory.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"
#include "platform/devices/sound_blaster.h"
#include "platform/host/wav_capture.h"

namespace {

constexpr size_t CHUNK_FRAMES = 1024;
// While something sounds on a real device, the ring is topped up this often
// (under one device period, so it never runs dry); when silent, time is
// still rendered now and then so a long pause is not done all at once.
constexpr uint64_t SOUNDING_REFILL_US = 2000;
constexpr uint64_t SILENT_REFILL_US = 50000;

struct SoundCards {
    std::unique_ptr<DmaController> dma;
    std::unique_ptr<Gf1> gf1;
    std::unique_ptr<SoundBlaster> sb;
    uint64_t frames_rendered = 0;
    uint64_t advanced_to_us = 0;
    bool advancing = false;
    // The next event, worked out again only after something changed: the
    // service point asks for it at every port read.
    bool next_event_known = false;
    uint64_t next_event = 0;
    // The device is opened only when the cards first sound: looking for one
    // costs a start on a machine without sound most of its time. One try.
    bool audio_wanted = false;
    bool audio_device = false;
    std::vector<int32_t> mix = std::vector<int32_t>(CHUNK_FRAMES * OUTPUT_CHANNELS);
    std::vector<int16_t> out = std::vector<int16_t>(CHUNK_FRAMES * OUTPUT_CHANNELS);
};

std::unique_ptr<SoundCards> cards;

// Frames before `audible_from` were due too long ago to be worth playing:
// they still go into the capture, but not to the device.
void render_frames(SoundCards& c, size_t count, uint64_t audible_from) {
    std::fill(c.mix.begin(), c.mix.begin() + long(count * OUTPUT_CHANNELS), 0);
    if (c.gf1) c.gf1->render(c.mix.data(), count);
    if (c.sb) c.sb->render(c.mix.data(), c.frames_rendered, count);
    uint64_t first = c.frames_rendered;
    c.frames_rendered += count;
    if (!c.audio_device && !wav_capture_is_open()) return;
    for (size_t i = 0; i < count * OUTPUT_CHANNELS; ++i) c.out[i] = clip_to_16_bits(c.mix[i]);
    wav_capture_write(c.out.data(), count);
    if (c.audio_device && c.frames_rendered > audible_from) {
        size_t late = first < audible_from ? size_t(audible_from - first) : 0;
        audio_output_queue(c.out.data() + late * OUTPUT_CHANNELS, count - late);
    }
}

bool cards_sounding(const SoundCards& c) { return (c.gf1 && c.gf1->is_sounding()) || (c.sb && c.sb->is_sounding()); }

// At the first sound the device is opened, before the frames are rendered,
// so the note's own first frames reach it.
void open_device_when_sounding(SoundCards& c) {
    if (!c.audio_wanted || !cards_sounding(c)) return;
    c.audio_wanted = false;
    c.audio_device = audio_output_open();
}

void advance(void* context, uint64_t now_us) {
    SoundCards& c = *static_cast<SoundCards*>(context);
    // An interrupt handler's port accesses can come back here while the
    // cards are advancing; the cards are already on their way to now.
    if (c.advancing) return;
    c.advancing = true;
    open_device_when_sounding(c);
    uint64_t due = frames_due_by(now_us);
    // After a pause in servicing (the program was busy, or nothing sounded)
    // the whole pause is rendered at once; the device gets only its newest
    // prefill's worth, so what comes next is not queued behind stale frames.
    uint64_t keep = c.audio_device ? audio_output_ring().prefill_frames() : 0;
    uint64_t audible_from = due > keep ? due - keep : 0;
    while (c.frames_rendered < due)
        render_frames(c, size_t(std::min<uint64_t>(due - c.frames_rendered, CHUNK_FRAMES)), audible_from);
    if (c.sb) c.sb->advance_to(now_us);
    c.advanced_to_us = std::max(c.advanced_to_us, now_us);
    c.next_event_known = false;
    c.advancing = false;
}

// The first microsecond at which output frame `frame` is due.
uint64_t frame_due_us(uint64_t frame) { return (frame * 1000000 + OUTPUT_RATE - 1) / OUTPUT_RATE; }

uint64_t work_out_next_event(const SoundCards& c) {
    uint64_t next = c.advanced_to_us + SILENT_REFILL_US;
    if (c.sb) next = std::min(next, c.sb->next_event_us());
    if (c.gf1) {
        uint64_t frames = c.gf1->frames_until_voice_stops();
        if (frames != UINT64_MAX) next = std::min(next, frame_due_us(c.frames_rendered + (frames ? frames - 1 : 0)));
    }
    // The first sound also comes back soon, for the device to be opened.
    if ((c.audio_device || c.audio_wanted) && cards_sounding(c)) next = std::min(next, c.advanced_to_us + SOUNDING_REFILL_US);
    return next;
}

uint64_t next_event_us(void* context) {
    SoundCards& c = *static_cast<SoundCards*>(context);
    if (!c.next_event_known) {
        c.next_event = work_out_next_event(c);
        c.next_event_known = true;
    }
    return c.next_event;
}

void changed() {
    if (cards) cards->next_event_known = false;
}

void sync(void* context) { advance(context, clock_now_us()); }

// ---- port handlers ----

uint8_t dma_in(void* device, uint16_t port) {
    sync(cards.get());
    return static_cast<DmaController*>(device)->in8(port);
}
void dma_out(void* device, uint16_t port, uint8_t value) {
    sync(cards.get());
    static_cast<DmaController*>(device)->out8(port, value);
    changed();
    // An unmasked channel lets a waiting card go on from this moment.
    sync(cards.get());
}
uint8_t sb_in(void* device, uint16_t port) {
    sync(cards.get());
    return static_cast<SoundBlaster*>(device)->in8(port);
}
void sb_out(void* device, uint16_t port, uint8_t value) {
    sync(cards.get());
    static_cast<SoundBlaster*>(device)->out8(port, value);
    changed();
}
// The GF1 brings itself up to date through its sync hook, only for the
// registers where the moment matters: a DRAM upload stays cheap.
uint8_t gf1_in(void* device, uint16_t port) { return static_cast<Gf1*>(device)->in8(port); }
void gf1_out(void* device, uint16_t port, uint8_t value) {
    static_cast<Gf1*>(device)->out8(port, value);
    changed();
}
uint16_t gf1_in16(void* device, uint16_t port) { return static_cast<Gf1*>(device)->in16(port); }
void gf1_out16(void* device, uint16_t port, uint16_t value) {
    static_cast<Gf1*>(device)->out16(port, value);
    changed();
}

void claim_dma(DmaController& dma) {
    PortHandler handler;
    handler.device = &dma;
    handler.in8 = dma_in;
    handler.out8 = dma_out;
    port_claim(0x00, 0x0F, handler);
    for (uint16_t page_port : DmaController::PAGE_PORTS) port_claim(page_port, page_port, handler);
}

void claim_sb(SoundBlaster& sb) {
    PortHandler handler;
    handler.device = &sb;
    handler.in8 = sb_in;
    handler.out8 = sb_out;
    for (uint16_t offset : {0x6, 0xA, 0xC, 0xE}) port_claim(uint16_t(sb.base() + offset), uint16_t(sb.base() + offset), handler);
}

void claim_gf1(Gf1& gf1) {
    PortHandler handler;
    handler.device = &gf1;
    handler.in8 = gf1_in;
    handler.out8 = gf1_out;
    uint16_t p = gf1.base();
    for (uint16_t offset : {0x000, 0x006, 0x008, 0x009, 0x00B, 0x00F, 0x100, 0x101, 0x102, 0x103, 0x105, 0x107})
        port_claim(uint16_t(p + offset), uint16_t(p + offset), handler);
    PortHandler data_low = handler;
    data_low.in16 = gf1_in16;
    data_low.out16 = gf1_out16;
    port_claim(uint16_t(p + 0x104), uint16_t(p + 0x104), data_low);
}

void release_ports(const SoundCards& c) {
    port_release(0x00, 0x0F);
    for (uint16_t page_port : DmaController::PAGE_PORTS) port_release(page_port, page_port);
    if (c.sb) {
        for (uint16_t offset : {0x6, 0xA, 0xC, 0xE}) port_release(uint16_t(c.sb->base() + offset), uint16_t(c.sb->base() + offset));
    }
    if (c.gf1) {
        uint16_t p = c.gf1->base();
        for (uint16_t offset : {0x000, 0x006, 0x008, 0x009, 0x00B, 0x00F, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x107})
            port_release(uint16_t(p + offset), uint16_t(p + offset));
    }
}

}  // namespace

bool sound_cards_start(const MachineOptions& options, std::string& error) {
    std::string ignored;
    if (cards) sound_cards_stop(ignored);
    if (!options.audio_capture.empty() && !wav_capture_open(options.audio_capture, error)) return false;

    cards = std::make_unique<SoundCards>();
    SoundCards& c = *cards;
    // Frame 0 belongs to the clock's zero, the machine's start, so the
    // capture's first frame is the machine's first moment.
    c.frames_rendered = 0;
    c.advanced_to_us = 0;
    c.dma = std::make_unique<DmaController>(mem_read8, mem_write8);
    claim_dma(*c.dma);
    if (options.gus) {
        c.gf1 = std::make_unique<Gf1>(options.gus_port, options.gus_kb);
        c.gf1->set_sync(sync, &c);
        claim_gf1(*c.gf1);
    }
    if (options.sb) {
        c.sb = std::make_unique<SoundBlaster>(options.sb_port, options.sb_irq, options.sb_dma, *c.dma, irq_raise, irq_lower);
        claim_sb(*c.sb);
    }
    // Real sound only on the real clock: frames of virtual time would play
    // at the wrong speed.
    c.audio_wanted = options.audio && !options.virtual_clock;

    TimedDevice timed;
    timed.device = &c;
    timed.advance = advance;
    timed.next_event_us = next_event_us;
    service_add_device(timed);
    return true;
}

bool sound_cards_stop(std::string& problem) {
    if (!cards) return true;
    advance(cards.get(), clock_now_us());
    service_remove_device(cards.get());
    release_ports(*cards);
    if (cards->audio_device) audio_output_close();
    cards.reset();
    return wav_capture_close(problem);
}

DmaController* sound_cards_dma() { return cards ? cards->dma.get() : nullptr; }
Gf1* sound_cards_gf1() { return cards ? cards->gf1.get() : nullptr; }
SoundBlaster* sound_cards_sound_blaster() { return cards ? cards->sb.get() : nullptr; }
uint64_t sound_cards_frames_rendered() { return cards ? cards->frames_rendered : 0; }

void sound_cards_catch_up() {
    if (cards) advance(cards.get(), clock_now_us());
}
