#include "platform/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Only plain data: the signal handlers read these.
struct Guard {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios original{};
    const char* leave_sequence = nullptr;
};
Guard guard;

int resize_pipe[2] = {-1, -1};

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGPIPE,
                                 SIGSEGV, SIGABRT, SIGBUS,  SIGFPE, SIGILL};
struct sigaction previous_actions[sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]];

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void on_fatal_signal(int signal) {
    int saved_errno = errno;
    terminal_guard_restore();
    // End the way the signal would have ended the process without us: put
    // back what was there before (the default action, or a sanitizer's
    // report) and raise it again. It is blocked until this handler returns.
    for (size_t i = 0; i < sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]; ++i) {
        if (FATAL_SIGNALS[i] == signal) sigaction(signal, &previous_actions[i], nullptr);
    }
    raise(signal);
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    char byte = 1;
    // The pipe does not block; when it is full a resize is noted already.
    ssize_t ignored = ::write(resize_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved_errno;
}

}  // namespace

void terminal_guard_set(int fd, const termios& original, const char* leave_sequence) {
    guard.armed = 0;
    guard.fd = fd;
    guard.original = original;
    guard.leave_sequence = leave_sequence;
    guard.armed = 1;
}

void terminal_guard_clear() { guard.armed = 0; }

void terminal_guard_restore() {
    if (!guard.armed) return;
    guard.armed = 0;
    if (guard.leave_sequence != nullptr) write_all(guard.fd, guard.leave_sequence, std::strlen(guard.leave_sequence));
    while (tcsetattr(guard.fd, TCSADRAIN, &guard.original) < 0 && errno == EINTR) {
    }
}

void terminal_signals_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;

    if (pipe(resize_pipe) == 0) {
        for (int fd : resize_pipe) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        struct sigaction resize {};
        resize.sa_handler = on_resize;
        sigemptyset(&resize.sa_mask);
        resize.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &resize, nullptr);
    }

    for (size_t i = 0; i < sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]; ++i) {
        sigaction(FATAL_SIGNALS[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        struct sigaction fatal {};
        fatal.sa_handler = on_fatal_signal;
        sigemptyset(&fatal.sa_mask);
        sigaction(FATAL_SIGNALS[i], &fatal, nullptr);
    }
}

int terminal_resize_fd() { return resize_pipe[0]; }

bool terminal_take_resize() {
    if (resize_pipe[0] < 0) return false;
    bool resized = false;
    char bytes[64];
    while (::read(resize_pipe[0], bytes, sizeof bytes) > 0) resized = true;
    return resized;
}
