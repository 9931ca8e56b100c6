// The VGA in text mode: the registers behind ports 0x3C0-0x3DA, text memory,
// the font plane and the BIOS video services on top of them.
#include "platform/devices/vga.h"

#include <algorithm>
#include <cstring>

#include "platform/devices/clock.h"
#include "platform/internal.h"
#include "platform/devices/ports.h"
#include "platform/devices/rom_fonts.h"
#include "platform/devices/service.h"

namespace {

constexpr uint32_t TEXT_SIZE = 0x8000;
constexpr uint32_t FONT_PLANE_SIZE = 0x10000;
constexpr int GLYPH_BYTES = 32;
constexpr int CRTC_COUNT = 0x19;
constexpr int ATTRIBUTE_COUNT = 0x15;
constexpr int SCAN_LINES = 400;

// Mode 3 as the IBM BIOS sets it.
constexpr uint8_t MODE3_MISC = 0x67;
constexpr uint8_t MODE3_SEQUENCER[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
constexpr uint8_t MODE3_CRTC[CRTC_COUNT] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                            0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                            0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr uint8_t MODE3_GRAPHICS[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr uint8_t MODE3_ATTRIBUTES[ATTRIBUTE_COUNT] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14,
                                                       0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                                       0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

// 400-line timing: 100 character clocks of 9 dots at 28.322 MHz a line,
// 449 lines a frame (70.09 Hz); retrace on lines 412-413, display on 0-399
// and the first 80 clocks of a line.
constexpr uint64_t LINE_NS = 31778;
constexpr uint64_t FRAME_NS = LINE_NS * 449;
constexpr uint64_t RETRACE_START_NS = LINE_NS * 412;
constexpr uint64_t RETRACE_END_NS = LINE_NS * 414;
constexpr uint64_t LINE_DISPLAY_NS = LINE_NS * 80 / 100;
// Reads of input status with bit 3 unchanged before the reader counts as
// waiting for the retrace and is put to sleep until the next edge.
constexpr int SPIN_READS = 8;

struct Vga {
    uint8_t text[TEXT_SIZE];
    uint8_t font[FONT_PLANE_SIZE];
    uint8_t misc_output;
    uint8_t sequencer_index;
    uint8_t sequencer[5];
    uint8_t graphics_index;
    uint8_t graphics[9];
    uint8_t crtc_index;
    uint8_t crtc[CRTC_COUNT];
    uint8_t attribute_index;
    bool attribute_expects_data;
    uint8_t attribute[ATTRIBUTE_COUNT];
    uint8_t dac[256][3];
    uint8_t dac_write_index;
    uint8_t dac_read_index;
    uint8_t dac_write_component;
    uint8_t dac_read_component;
    bool dac_reading;
    uint8_t pixel_mask;
    uint8_t mode;
    uint64_t changes;
    uint64_t full_redraws;
    uint8_t last_status_bit3;
    int same_status_reads;
    uint64_t retrace_over_early_until_ns;
};
Vga vga;

void changed() { ++vga.changes; }

void whole_screen_changed() {
    ++vga.full_redraws;
    changed();
}

int character_height() { return (vga.crtc[0x09] & 0x1F) + 1; }

const uint8_t* current_rom_font() { return character_height() <= 8 ? rom_font_8x8() : rom_font_8x16(); }

void load_font(const uint8_t* rom, int height) {
    std::memset(vga.font, 0, GLYPH_BYTES * 256);
    for (int c = 0; c < 256; ++c) std::memcpy(vga.font + c * GLYPH_BYTES, rom + c * height, size_t(height));
    changed();
}

void load_default_palette() {
    // The EGA colours in DAC 0-63: bits 2/1/0 add red/green/blue at 2/3,
    // bits 5/4/3 add them at 1/3.
    std::memset(vga.dac, 0, sizeof vga.dac);
    for (int i = 0; i < 64; ++i) {
        vga.dac[i][0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        vga.dac[i][1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        vga.dac[i][2] = uint8_t((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
    std::memcpy(vga.attribute, MODE3_ATTRIBUTES, sizeof vga.attribute);
    changed();
}

// ---- the memory window ----

struct Window {
    uint32_t base;
    uint32_t size;
};

Window window() {
    switch ((vga.graphics[6] >> 2) & 3) {
        case 0: return {0xA0000, 0x20000};
        case 1: return {0xA0000, 0x10000};
        case 2: return {0xB0000, 0x8000};
        default: return {0xB8000, 0x8000};
    }
}

// Text mode keeps characters in plane 0 and attributes in plane 1 at even
// plane addresses; the CPU sees them interleaved (odd/even addressing).
uint8_t plane_read(int plane, uint32_t offset) {
    if (plane == 2) return vga.font[offset % FONT_PLANE_SIZE];
    if (plane > 1 || (offset & 1)) return 0;
    return vga.text[(offset + uint32_t(plane)) % TEXT_SIZE];
}

void plane_write(int plane, uint32_t offset, uint8_t value) {
    if (plane == 2) {
        vga.font[offset % FONT_PLANE_SIZE] = value;
    } else if (plane <= 1 && !(offset & 1)) {
        vga.text[(offset + uint32_t(plane)) % TEXT_SIZE] = value;
    } else {
        return;
    }
    changed();
}

// ---- ports ----

uint8_t input_status(uint64_t now_ns) {
    uint64_t in_frame = now_ns % FRAME_NS;
    bool retrace = in_frame >= RETRACE_START_NS && in_frame < RETRACE_END_NS;
    bool display_off = in_frame >= LINE_NS * SCAN_LINES || (in_frame % LINE_NS) >= LINE_DISPLAY_NS;
    return uint8_t((retrace ? 0x08 : 0) | (display_off ? 0x01 : 0));
}

uint64_t next_retrace_edge_ns(uint64_t now_ns) {
    uint64_t frame_start = now_ns - now_ns % FRAME_NS;
    uint64_t in_frame = now_ns % FRAME_NS;
    if (in_frame < RETRACE_START_NS) return frame_start + RETRACE_START_NS;
    if (in_frame < RETRACE_END_NS) return frame_start + RETRACE_END_NS;
    return frame_start + FRAME_NS + RETRACE_START_NS;
}

uint8_t read_input_status() {
    vga.attribute_expects_data = false;
    uint64_t now_ns = clock_now_us() * 1000;
    uint8_t status = input_status(now_ns);
    if (now_ns < vga.retrace_over_early_until_ns) status &= uint8_t(~0x08);
    if ((status & 0x08) == vga.last_status_bit3) {
        if (++vga.same_status_reads >= SPIN_READS) {
            uint64_t edge_ns = next_retrace_edge_ns(now_ns);
            if (status & 0x08) {
                // Waiting for the end of a 64 µs retrace: a wake-up would cost
                // more than it is worth, so the retrace ends now for this
                // reader, and stays ended until it has really ended.
                vga.retrace_over_early_until_ns = edge_ns;
            } else {
                // Waiting for the retrace to begin: sleep to that edge and
                // report it, even when the wake-up came a little late.
                service_wait_until_us((edge_ns + 999) / 1000);
            }
            status = input_status(edge_ns);
            vga.same_status_reads = 0;
        }
    } else {
        vga.same_status_reads = 0;
    }
    vga.last_status_bit3 = status & 0x08;
    return status;
}

uint8_t dac_data_read() {
    uint8_t value = vga.dac[vga.dac_read_index][vga.dac_read_component];
    if (++vga.dac_read_component == 3) {
        vga.dac_read_component = 0;
        ++vga.dac_read_index;
    }
    return value;
}

void dac_data_write(uint8_t value) {
    vga.dac[vga.dac_write_index][vga.dac_write_component] = value & 0x3F;
    if (++vga.dac_write_component == 3) {
        vga.dac_write_component = 0;
        ++vga.dac_write_index;
    }
    changed();
}

void attribute_write(uint8_t value) {
    if (!vga.attribute_expects_data) {
        vga.attribute_index = value & 0x3F;
    } else {
        uint8_t index = vga.attribute_index & 0x1F;
        if (index < ATTRIBUTE_COUNT) {
            vga.attribute[index] = index < 16 ? (value & 0x3F) : value;
            changed();
        }
    }
    vga.attribute_expects_data = !vga.attribute_expects_data;
}

void crtc_write(uint8_t value) {
    uint8_t index = vga.crtc_index;
    if (index >= CRTC_COUNT) return;
    // CRTC 0x11 bit 7 protects registers 0-7, all but the line-compare bit of 7.
    if ((vga.crtc[0x11] & 0x80) && index <= 7) {
        if (index != 7) return;
        value = uint8_t((vga.crtc[7] & ~0x10) | (value & 0x10));
    }
    vga.crtc[index] = value;
    changed();
}

uint8_t vga_in(void*, uint16_t port) {
    switch (port) {
        case 0x3C0: return vga.attribute_index;
        case 0x3C1: {
            uint8_t index = vga.attribute_index & 0x1F;
            return index < ATTRIBUTE_COUNT ? vga.attribute[index] : 0;
        }
        case 0x3C2: return 0x10;  // input status 0: the monitor sense line of a colour display
        case 0x3C4: return vga.sequencer_index;
        case 0x3C5: return vga.sequencer_index < 5 ? vga.sequencer[vga.sequencer_index] : 0xFF;
        case 0x3C6: return vga.pixel_mask;
        case 0x3C7: return vga.dac_reading ? 0x03 : 0x00;
        case 0x3C8: return vga.dac_write_index;
        case 0x3C9: return dac_data_read();
        case 0x3CC: return vga.misc_output;
        case 0x3CE: return vga.graphics_index;
        case 0x3CF: return vga.graphics_index < 9 ? vga.graphics[vga.graphics_index] : 0xFF;
        case 0x3D4: return vga.crtc_index;
        case 0x3D5: return vga.crtc_index < CRTC_COUNT ? vga.crtc[vga.crtc_index] : 0xFF;
        case 0x3DA: return read_input_status();
        default: return 0xFF;
    }
}

void vga_out(void*, uint16_t port, uint8_t value) {
    switch (port) {
        case 0x3C0: attribute_write(value); break;
        case 0x3C2: vga.misc_output = value; break;
        case 0x3C4: vga.sequencer_index = value; break;
        case 0x3C5:
            if (vga.sequencer_index < 5) vga.sequencer[vga.sequencer_index] = value;
            break;
        case 0x3C6: vga.pixel_mask = value; break;
        case 0x3C7:
            vga.dac_read_index = value;
            vga.dac_read_component = 0;
            vga.dac_reading = true;
            break;
        case 0x3C8:
            vga.dac_write_index = value;
            vga.dac_write_component = 0;
            vga.dac_reading = false;
            break;
        case 0x3C9: dac_data_write(value); break;
        case 0x3CE: vga.graphics_index = value; break;
        case 0x3CF:
            if (vga.graphics_index < 9) vga.graphics[vga.graphics_index] = value;
            break;
        case 0x3D4: vga.crtc_index = value; break;
        case 0x3D5: crtc_write(value); break;
        default: break;
    }
}

uint16_t crtc_pair(uint8_t high_index) {
    return uint16_t((vga.crtc[high_index] << 8) | vga.crtc[high_index + 1]);
}

void set_crtc(uint8_t index, uint8_t value) {
    vga.crtc[index] = value;
    changed();
}

}  // namespace

// ---- the platform's side ----

void vga_reset() {
    std::memset(&vga, 0, sizeof vga);
    vga.last_status_bit3 = 0xFF;
    video_set_mode(VIDEO_MODE_80x25);
}

void vga_claim_ports() {
    PortHandler h;
    h.in8 = vga_in;
    h.out8 = vga_out;
    port_claim(0x3C0, 0x3CF, h);
    port_claim(0x3D4, 0x3D5, h);
    port_claim(0x3DA, 0x3DA, h);
}

uint8_t vga_window_read(uint32_t physical) {
    Window w = window();
    if (physical < w.base || physical >= w.base + w.size) return 0xFF;
    uint32_t offset = physical - w.base;
    if (vga.graphics[5] & 0x10) return vga.text[offset % TEXT_SIZE];
    return plane_read(vga.graphics[4] & 3, offset);
}

void vga_window_write(uint32_t physical, uint8_t value) {
    Window w = window();
    if (physical < w.base || physical >= w.base + w.size) return;
    uint32_t offset = physical - w.base;
    uint8_t map_mask = vga.sequencer[2];
    if (!(vga.sequencer[4] & 0x04)) {
        // Odd/even: even addresses reach plane 0, odd ones plane 1.
        if (map_mask & (1u << (offset & 1))) {
            vga.text[offset % TEXT_SIZE] = value;
            changed();
        }
        return;
    }
    for (int plane = 0; plane < 4; ++plane)
        if (map_mask & (1u << plane)) plane_write(plane, offset, value);
}

uint8_t* vga_text_memory_for_write() { return vga.text; }
void vga_note_text_change() { changed(); }
void vga_note_whole_screen_change() { whole_screen_changed(); }

void vga_set_cursor_cell(uint16_t cell) {
    if (crtc_pair(0x0E) == cell) return;
    vga.crtc[0x0E] = uint8_t(cell >> 8);
    vga.crtc[0x0F] = uint8_t(cell);
    changed();
}

// ---- BIOS services ----

void video_set_mode(uint8_t mode) {
    bool keep_memory = mode & 0x80;
    mode &= 0x7F;
    // Only the colour text modes exist here; 80 columns whatever was asked.
    vga.mode = mode == 2 ? 2 : VIDEO_MODE_80x25;
    vga.misc_output = MODE3_MISC;
    std::memcpy(vga.sequencer, MODE3_SEQUENCER, sizeof vga.sequencer);
    std::memcpy(vga.crtc, MODE3_CRTC, sizeof vga.crtc);
    std::memcpy(vga.graphics, MODE3_GRAPHICS, sizeof vga.graphics);
    vga.attribute_expects_data = false;
    vga.pixel_mask = 0xFF;
    vga.dac_write_index = vga.dac_read_index = 0;
    vga.dac_write_component = vga.dac_read_component = 0;
    if (!keep_memory)
        for (uint32_t i = 0; i < TEXT_SIZE; i += 2) {
            vga.text[i] = ' ';
            vga.text[i + 1] = 0x07;
        }
    load_default_palette();
    load_font(rom_font_8x16(), 16);
    whole_screen_changed();
}

void video_load_8x8_font() {
    load_default_palette();
    load_font(rom_font_8x8(), 8);
    set_crtc(0x09, uint8_t((vga.crtc[0x09] & 0xE0) | 0x07));
    set_crtc(0x0A, 0x06);
    set_crtc(0x0B, 0x07);
    whole_screen_changed();
}

uint8_t video_current_mode() { return vga.mode; }

int video_rows() { return std::clamp(SCAN_LINES / character_height(), 1, 50); }

void video_set_cursor_shape(uint8_t start, uint8_t end) {
    set_crtc(0x0A, start & 0x3F);
    set_crtc(0x0B, end & 0x1F);
}

void video_hide_cursor() { set_crtc(0x0A, uint8_t(vga.crtc[0x0A] | 0x20)); }

void video_normal_cursor() {
    if (character_height() <= 8)
        video_set_cursor_shape(6, 7);
    else
        video_set_cursor_shape(0x0D, 0x0E);
}

uint16_t vga_display_start() { return crtc_pair(0x0C); }
uint8_t vga_preset_row_scan() { return vga.crtc[0x08] & 0x1F; }
uint8_t vga_crtc_register(uint8_t index) { return index < CRTC_COUNT ? vga.crtc[index] : 0xFF; }
uint8_t vga_max_scan_line() { return vga.crtc[0x09] & 0x1F; }

bool vga_cursor_visible() {
    uint8_t start = vga.crtc[0x0A];
    uint8_t end = vga.crtc[0x0B] & 0x1F;
    if (start & 0x20) return false;
    start &= 0x1F;
    return start <= end && start <= vga_max_scan_line();
}

uint16_t vga_cursor_cell() { return crtc_pair(0x0E); }

void vga_dac_entry(uint8_t index, uint8_t rgb[3]) { std::memcpy(rgb, vga.dac[index], 3); }
uint8_t vga_palette_register(uint8_t index) { return index < 16 ? vga.attribute[index] : 0; }
const uint8_t* vga_font_glyph(uint8_t character) { return vga.font + character * GLYPH_BYTES; }

bool vga_glyph_redefined(uint8_t character) {
    int height = character_height() <= 8 ? 8 : 16;
    const uint8_t* rom = current_rom_font() + character * height;
    return std::memcmp(vga.font + character * GLYPH_BYTES, rom, size_t(height)) != 0;
}

const uint8_t* vga_text_memory() { return vga.text; }
uint64_t vga_change_count() { return vga.changes; }
uint64_t vga_full_redraw_count() { return vga.full_redraws; }
bool vga_blink_enabled() { return (vga.attribute[0x10] & 0x08) != 0; }

VgaDisplay vga_display() {
    return VgaDisplay{vga.text, vga.font, vga.dac, vga.attribute, vga.crtc, vga.sequencer, vga.pixel_mask};
}

uint64_t vga_frame_number() { return clock_now_us() * 1000 / FRAME_NS; }
uint64_t vga_frame_end_us(uint64_t frame) { return ((frame + 1) * FRAME_NS + 999) / 1000; }

bool vga_in_vertical_retrace() { return input_status(clock_now_us() * 1000) & 0x08; }
