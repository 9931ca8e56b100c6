#include "platform/host/window_front_end.h"

#include <algorithm>
#include <string>

#include "platform/frontend.h"

#ifdef WAVEPICK_HAVE_SDL2

#include <SDL.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/devices/clock.h"
#include "platform/dos/cp437.h"
#include "platform/dos/exit_actions.h"
#include "platform/internal.h"
#include "platform/dos/key_decoder.h"
#include "platform/dos/keyboard.h"
#include "platform/devices/vga.h"
#include "platform/host/vga_frame.h"
#include "platform/host/window_keys.h"

namespace {

constexpr const char* TITLE = "Wavepick";
constexpr int VGA_WIDTH = 720;
constexpr int VGA_HEIGHT = 400;

class WindowFrontEnd;
WindowFrontEnd* open_window = nullptr;

// A 720 x 400 picture scaled by whole numbers needs no GPU: on X11 SDL's
// own renderer draws it straight into the window's shared-memory image.
// SDL's default, OpenGL, is Mesa's llvmpipe on a machine without a GPU,
// with a thread for each core and some 100 MB of memory, and even SDL's
// renderer would draw through it unless the window's surface is told to
// be the X11 image, not an OpenGL texture. Other video drivers (Wayland)
// have no such image, so there SDL's choice stands; and hints given in
// the environment win over these.
void draw_without_opengl_on_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Each code point of UTF-8 text.
template <typename Each>
void for_each_code_point(const char* text, Each each) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    while (*bytes != 0) {
        unsigned char lead = *bytes;
        int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        int taken = 1;
        for (; taken < length && (bytes[taken] & 0xC0) == 0x80; ++taken) code = code << 6 | (bytes[taken] & 0x3F);
        if (taken == length) each(code);
        bytes += taken;
    }
}

class WindowFrontEnd : public FrontEndDevice {
public:
    WindowFrontEnd() : line_(make_terminal_front_end()) {}
    ~WindowFrontEnd() override { restore(); }

    int line_getch() override { return line_->line_getch(); }
    void line_write(const char* bytes, uint32_t count) override { line_->line_write(bytes, count); }
    void line_flush() override { line_->line_flush(); }
    bool can_show_screen(std::string& why) override;
    std::string no_screen_message() const override { return "the window cannot be opened: " + error_; }
    bool enter_direct_video() override;
    bool pump_input(uint64_t timeout_us) override;
    void present() override;
    void restore() override;

    bool read_pixels(std::vector<uint32_t>& pixels, int& width, int& height);
    void set_size(int width, int height);
    void toggle_full_screen();
    uint64_t present_count() const { return presents_; }
    WindowPresentTimes last_times() const { return times_; }

private:
    bool handle(const SDL_Event& event);
    bool key_down(const SDL_KeyboardEvent& key);
    bool text_input(const char* text);
    bool push(uint16_t code);
    // Shows the texture; `started`: when the drawing of this picture began.
    void show(uint64_t started);
    bool make_texture(int width, int height);
    uint64_t next_blink_us() const;

    std::unique_ptr<FrontEndDevice> line_;
    bool video_ = false;
    std::string error_ = "no video";
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texture_width_ = 0, texture_height_ = 0;
    VgaFrame frame_;
    bool shown_once_ = false;
    // Text input that follows a key already given from the key table (Alt
    // or Ctrl with a letter, a keypad digit) is that key's, not another.
    bool swallow_text_ = false;
    bool closing_ = false;
    uint64_t presents_ = 0;
    WindowPresentTimes times_;
};

bool WindowFrontEnd::can_show_screen(std::string& why) {
    if (video_) return true;
    // SDL falls back on drivers that show nothing (offscreen, dummy) when
    // there is no display: those only when asked for by name. Nor is a
    // missing Wayland tried, which would say so on standard error itself.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool asked_for_driver = asked != nullptr && *asked != '\0';
    bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
    bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != '\0';
    if (!asked_for_driver && !x11 && !wayland) {
        error_ = "there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        why = no_screen_message();
        return false;
    }
    if (!asked_for_driver && !wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = SDL_GetError();
        if (error_.empty()) error_ = "no video device";
        if (!asked_for_driver && !wayland) error_ = "the X display " + std::string(std::getenv("DISPLAY")) + " cannot be reached (" + error_ + ")";
        why = no_screen_message();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(asked_for_driver && strcasecmp(asked, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error_ = "there is no display to show it on";
        why = no_screen_message();
        return false;
    }
    video_ = true;
    return true;
}

bool WindowFrontEnd::enter_direct_video() {
    if (window_ != nullptr) return true;
    std::string why;
    if (!can_show_screen(why)) return false;
    line_->line_flush();
    // Twice the VGA's size where the desktop has room for it.
    int scale = 1;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w >= 2 * VGA_WIDTH && usable.h >= 2 * VGA_HEIGHT + 40)
        scale = 2;
    draw_without_opengl_on_x11();
    window_ = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, VGA_WIDTH * scale,
                               VGA_HEIGHT * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr && window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (window_ == nullptr || renderer_ == nullptr || !make_texture(VGA_WIDTH, VGA_HEIGHT)) {
        error_ = SDL_GetError();
        restore();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, VGA_WIDTH, VGA_HEIGHT);
    SDL_StartTextInput();
    open_window = this;
    present();
    return true;
}

bool WindowFrontEnd::make_texture(int width, int height) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (texture_ == nullptr) return false;
    texture_width_ = width;
    texture_height_ = height;
    // Whole-number scaling with the picture's shape kept; the rest black.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_RenderSetLogicalSize(renderer_, width, height);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    return true;
}

void WindowFrontEnd::present() {
    if (renderer_ == nullptr) return;
    uint64_t started = SDL_GetPerformanceCounter();
    FrameLines lines = frame_.draw(vga_display(), vga_frame_number());
    if (frame_.width() != texture_width_ || frame_.height() != texture_height_) {
        if (!make_texture(frame_.width(), frame_.height())) return;
        lines = FrameLines{0, frame_.height()};
    }
    if (lines.empty() && shown_once_) return;
    if (!lines.empty()) {
        SDL_Rect band{0, lines.first, frame_.width(), lines.end - lines.first};
        SDL_UpdateTexture(texture_, &band, frame_.pixels().data() + static_cast<size_t>(lines.first) * frame_.width(),
                          frame_.width() * 4);
    }
    show(started);
}

void WindowFrontEnd::show(uint64_t started) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderFlush(renderer_);
    uint64_t drawn = SDL_GetPerformanceCounter();
    SDL_RenderPresent(renderer_);
    double milliseconds = 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
    times_.drawing_ms = static_cast<double>(drawn - started) * milliseconds;
    times_.presenting_ms = static_cast<double>(SDL_GetPerformanceCounter() - drawn) * milliseconds;
    shown_once_ = true;
    ++presents_;
}

// When the next blink phase begins, while anything on the picture blinks.
uint64_t WindowFrontEnd::next_blink_us() const {
    if (!frame_.blinking()) return UINT64_MAX;
    uint64_t frame = vga_frame_number();
    uint64_t next_edge = (frame / CURSOR_BLINK_FRAMES + 1) * CURSOR_BLINK_FRAMES;
    return vga_frame_end_us(next_edge - 1);
}

bool WindowFrontEnd::pump_input(uint64_t timeout_us) {
    if (!video_) return line_->pump_input(timeout_us);
    bool got_keys = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) got_keys = handle(event) || got_keys;
    if (got_keys || timeout_us == 0 || clock_is_virtual()) return got_keys;

    uint64_t now = clock_now_us();
    uint64_t deadline = now + timeout_us;
    while (!got_keys) {
        uint64_t blink = next_blink_us();
        uint64_t until = std::min(deadline, blink);
        if (now >= until) {
            if (blink <= now) present();
            if (now >= deadline) break;
            continue;
        }
        int wait_ms = static_cast<int>(std::min<uint64_t>((until - now + 999) / 1000, 1000));
        if (SDL_WaitEventTimeout(&event, wait_ms)) {
            got_keys = handle(event);
            while (SDL_PollEvent(&event)) got_keys = handle(event) || got_keys;
        }
        now = clock_now_us();
    }
    return got_keys;
}

bool WindowFrontEnd::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            if (!closing_) {
                // Closing the window ends the program as its own quit does:
                // the exit actions run, and the status is 0.
                closing_ = true;
                program_exit(0);
            }
            return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                if (renderer_ != nullptr && shown_once_) show(SDL_GetPerformanceCounter());
            }
            return false;
        case SDL_KEYDOWN: return key_down(event.key);
        case SDL_TEXTINPUT: return text_input(event.text.text);
        default: return false;
    }
}

bool WindowFrontEnd::key_down(const SDL_KeyboardEvent& key) {
    SDL_Keymod held = static_cast<SDL_Keymod>(key.keysym.mod);
    KeyModifiers modifiers;
    modifiers.shift = (held & KMOD_SHIFT) != 0;
    modifiers.control = (held & KMOD_CTRL) != 0;
    modifiers.alt = (held & KMOD_ALT) != 0;
    modifiers.num_lock = (held & KMOD_NUM) != 0;
    modifiers.caps_lock = (held & KMOD_CAPS) != 0;
    int scancode = key.keysym.scancode;
    if (modifiers.alt && !key.repeat && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
        toggle_full_screen();
        swallow_text_ = true;
        return false;
    }
    if (!modifiers.control && !modifiers.alt && scancode_types_text(scancode)) {
        swallow_text_ = false;  // the character comes as text input
        return false;
    }
    swallow_text_ = true;
    uint16_t code = bios_code_of_scancode(scancode, modifiers);
    return code != 0 && push(code);
}

bool WindowFrontEnd::text_input(const char* text) {
    if (swallow_text_) return false;
    bool pushed = false;
    for_each_code_point(text, [&](char32_t character) {
        uint16_t code = 0;
        if (character < 0x80) {
            code = bios_code_for_ascii(static_cast<uint8_t>(character));
        } else {
            int cp437 = unicode_to_cp437(character);
            if (cp437 >= 0x80) code = static_cast<uint16_t>(cp437);
        }
        if (code != 0) pushed = push(code) || pushed;
    });
    return pushed;
}

bool WindowFrontEnd::push(uint16_t code) {
    // A full BIOS buffer drops the key, as the BIOS does.
    keyboard_push(code);
    return true;
}

void WindowFrontEnd::restore() {
    if (open_window == this) open_window = nullptr;
    if (machine_is_ending_the_process()) {
        // The process ends: the display closes the window with the
        // connection. Destroying it here races SDL's second connection,
        // whose wake-up events may still be on their way to the window;
        // one that reaches it destroyed is an X error, and Xlib's handler
        // for it ends the process in the middle of SDL's own calls.
        line_->restore();
        return;
    }
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    frame_.invalidate();
    shown_once_ = false;
    if (video_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
    }
    line_->restore();
}

bool WindowFrontEnd::read_pixels(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    // Drawn again, since what a present showed need not stay readable.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    // Read with the logical size off: the whole output, letterbox included.
    int logical_width = 0, logical_height = 0;
    SDL_RenderGetLogicalSize(renderer_, &logical_width, &logical_height);
    SDL_RenderSetLogicalSize(renderer_, 0, 0);
    int result = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
    SDL_RenderSetLogicalSize(renderer_, logical_width, logical_height);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
    return result == 0;
}

void WindowFrontEnd::set_size(int width, int height) {
    if (window_ == nullptr) return;
    SDL_SetWindowSize(window_, width, height);
    SDL_PumpEvents();
    if (shown_once_) show(SDL_GetPerformanceCounter());
}

void WindowFrontEnd::toggle_full_screen() {
    if (window_ == nullptr) return;
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (shown_once_) show(SDL_GetPerformanceCounter());
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// D-Bus, which SDL's video starts, keeps an allocation of its own when the
// display cannot be opened: not the program's to free, nor a leak of it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

std::unique_ptr<FrontEndDevice> make_window_front_end() { return std::make_unique<WindowFrontEnd>(); }

bool window_read_pixels(std::vector<uint32_t>& pixels, int& width, int& height) {
    return open_window != nullptr && open_window->read_pixels(pixels, width, height);
}

void window_set_size(int width, int height) {
    if (open_window != nullptr) open_window->set_size(width, height);
}

void window_toggle_full_screen() {
    if (open_window != nullptr) open_window->toggle_full_screen();
}

uint64_t window_present_count() { return open_window != nullptr ? open_window->present_count() : 0; }
WindowPresentTimes window_last_present_times() {
    return open_window != nullptr ? open_window->last_times() : WindowPresentTimes{};
}

#else  // built without SDL2

namespace {

class NoWindowFrontEnd : public FrontEndDevice {
public:
    NoWindowFrontEnd() : line_(make_terminal_front_end()) {}
    int line_getch() override { return line_->line_getch(); }
    void line_write(const char* bytes, uint32_t count) override { line_->line_write(bytes, count); }
    void line_flush() override { line_->line_flush(); }
    bool can_show_screen(std::string& why) override {
        why = no_screen_message();
        return false;
    }
    std::string no_screen_message() const override {
        return "the window cannot be opened: this wavepick was built without SDL2";
    }
    bool enter_direct_video() override { return false; }
    bool pump_input(uint64_t timeout_us) override { return line_->pump_input(timeout_us); }
    void present() override {}
    void restore() override { line_->restore(); }

private:
    std::unique_ptr<FrontEndDevice> line_;
};

}  // namespace

std::unique_ptr<FrontEndDevice> make_window_front_end() { return std::make_unique<NoWindowFrontEnd>(); }
bool window_read_pixels(std::vector<uint32_t>&, int&, int&) { return false; }
void window_set_size(int, int) {}
void window_toggle_full_screen() {}
uint64_t window_present_count() { return 0; }
WindowPresentTimes window_last_present_times() { return {}; }

#endif
