// The window program's footprint: `wavepick --window` on an Xvfb of its
// own, with the threads it runs and the memory it holds read from /proc a
// second after the main screen's first frame, a module loaded. One row
// with the program's own choice of drawing, one with OpenGL asked for in
// the environment (SDL's default; without a GPU, Mesa's llvmpipe).
// Run: build/bench/window_footprint_bench
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/configured_program.h"
#include "fixtures/module_writers.h"
#include "fixtures/process_status.h"
#include "fixtures/tmux_session.h"
#include "fixtures/x_display.h"

namespace {

struct Run {
    const char* what;
    std::vector<std::string> environment;  // "NAME=value" each
};

pid_t start_program(const std::string& folder, const std::string& display, const Run& run) {
    std::fflush(stdout);  // or the child's stdout would print it again
    pid_t child = fork();
    if (child != 0) return child;
    // The program's folder holds only it and the module, which the file
    // selector then stands on first.
    if (chdir((folder + "/program").c_str()) != 0) _exit(127);
    for (const char* name : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"})
        unsetenv(name);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/settings").c_str(), 1);
    for (const std::string& setting : run.environment) putenv(const_cast<char*>(setting.c_str()));
    std::freopen("/dev/null", "r", stdin);
    std::freopen((folder + "/output").c_str(), "w", stdout);
    std::freopen((folder + "/output").c_str(), "a", stderr);
    execl("./wavepick", "./wavepick", "--window", static_cast<char*>(nullptr));
    _exit(127);
}

std::string x(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display});
    return run_program(arguments);
}

// The program's window once it shows a picture that `wanted` takes, or ""
// after ten seconds.
template <typename Wanted>
std::string window_showing(const std::string& display, XImage& image, Wanted wanted) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::string id = x(display, {"xdotool", "search", "--name", "^Wavepick$"});
        id = id.substr(0, id.find('\n'));
        if (!id.empty() && read_xwd(x(display, {"xwd", "-silent", "-id", id}), image) && wanted(image)) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// The main screen (its title in cells of 9 x 16 pixels at twice the VGA's
// size), reached from the file selector (in cells of 9 x 8) with Enter on
// the only module; "" when it does not come.
std::string window_on_the_main_screen(const std::string& display) {
    XImage image;
    std::string window = window_showing(display, image, [](const XImage& shown) {
        return text_shown(shown, 0, 0, "Wavepick", 8, 2);
    });
    if (window.empty()) return {};
    x(display, {"xdotool", "windowfocus", "--sync", window});
    x(display, {"xdotool", "key", "Return"});
    return window_showing(display, image, [](const XImage& shown) { return text_shown(shown, 0, 0, "Wavepick", 16, 2); });
}

// Esc quits the main screen; a program that does not end is killed.
void end_program(pid_t pid, const std::string& display) {
    x(display, {"xdotool", "key", "Escape"});
    int status = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// "wavepick, llvmpipe-N x 15": the threads by name, numbers folded.
std::string thread_kinds(const std::vector<std::string>& names) {
    std::map<std::string, int> kinds;
    for (std::string name : names) {
        size_t digits = name.find_last_not_of("0123456789");
        if (digits + 1 < name.size()) name = name.substr(0, digits + 1) + "N";
        ++kinds[name];
    }
    std::string text;
    for (const auto& [name, count] : kinds) {
        if (!text.empty()) text += ", ";
        text += name + (count > 1 ? " x " + std::to_string(count) : "");
    }
    return text;
}

}  // namespace

int main() {
    if (!x_display_tools_available()) {
        std::fprintf(stderr, "Xvfb, xdotool or xwd is not installed\n");
        return 1;
    }
    XvfbServer server(1600, 1000);
    if (!server.started()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    char pattern[] = "/tmp/wavepick-footprint-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string folder = pattern;
    std::filesystem::create_directories(folder + "/program");
    ModuleSpec layout;
    SampleSpec sample;
    sample.name = "footprint sample";
    sample.data = Bytes(4000, 0x40);
    layout.samples.push_back(sample);
    Bytes module = write_mod(layout);
    std::ofstream(folder + "/program/song.mod", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    if (!write_configured_program(WAVEPICK_PROGRAM, folder + "/program/wavepick")) {
        std::fprintf(stderr, "cannot copy %s\n", WAVEPICK_PROGRAM);
        return 1;
    }

    const Run runs[] = {
        {"wavepick --window", {}},
        {"SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 wavepick --window",
         {"SDL_RENDER_DRIVER=opengl", "SDL_FRAMEBUFFER_ACCELERATION=1"}},
    };
    std::printf("| window program on the main screen (Xvfb 1600x1000, %u cores) | threads | resident | peak resident "
                "| threads by name |\n",
                std::thread::hardware_concurrency());
    std::printf("|---|---|---|---|---|\n");
    int failures = 0;
    for (const Run& run : runs) {
        pid_t pid = start_program(folder, server.display(), run);
        std::string window = window_on_the_main_screen(server.display());
        ProcessStatus status;
        if (!window.empty()) std::this_thread::sleep_for(std::chrono::seconds(1));
        if (window.empty() || !read_process_status(pid, status)) {
            std::printf("| %s | did not show the main screen | | | |\n", run.what);
            ++failures;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            continue;
        }
        std::printf("| %s | %d | %.1f MB | %.1f MB | %s |\n", run.what, status.threads, status.resident_kb / 1024.0,
                    status.peak_resident_kb / 1024.0, thread_kinds(status.thread_names).c_str());
        end_program(pid, server.display());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return failures == 0 ? 0 : 1;
}
