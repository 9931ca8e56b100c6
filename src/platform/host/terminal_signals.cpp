#include "platform/host/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/host_write.h"

namespace {

// Only plain data: the signal handlers read these.
struct Guard {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios original{};
    termios changed{};
    const char* leave_sequence = nullptr;
    const char* enter_sequence = nullptr;
};
Guard guard;

int resize_pipe[2] = {-1, -1};

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGPIPE,
                                 SIGSEGV, SIGABRT, SIGBUS,  SIGFPE, SIGILL};
struct sigaction previous_actions[sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]];

void write_all(int fd, const char* bytes, size_t count) { host_write_all(fd, bytes, count); }

void on_fatal_signal(int signal, siginfo_t* info, void*) {
    int saved_errno = errno;
    terminal_guard_restore();
    // End the way the signal would have ended the process without us: put
    // back what was there before (the default action, or a sanitizer's
    // report) and let it act.
    for (size_t i = 0; i < sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]; ++i) {
        if (FATAL_SIGNALS[i] == signal) sigaction(signal, &previous_actions[i], nullptr);
    }
    // A fault of the program's own (si_code above 0: from the kernel) comes
    // again when the instruction runs again on return, with its true
    // address; a signal sent by someone is raised again. It is blocked until
    // this handler returns.
    bool fault = (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) && info != nullptr &&
                 info->si_code > 0;
    if (!fault) raise(signal);
    errno = saved_errno;
}

void note_resize() {
    char byte = 1;
    // The pipe does not block; when it is full a resize is noted already.
    ssize_t ignored = ::write(resize_pipe[1], &byte, 1);
    (void)ignored;
}

void on_resize(int) {
    int saved_errno = errno;
    note_resize();
    errno = saved_errno;
}

// Going on after a stop we could not see coming (SIGSTOP): the shell had
// the terminal meanwhile and may have changed it and drawn on it. Take it
// again and have the screen redrawn.
void on_continue(int) {
    int saved_errno = errno;
    if (guard.armed) {
        while (tcsetattr(guard.fd, TCSADRAIN, &guard.changed) < 0 && errno == EINTR) {
        }
        if (guard.enter_sequence != nullptr) write_all(guard.fd, guard.enter_sequence, std::strlen(guard.enter_sequence));
        note_resize();
    }
    errno = saved_errno;
}

// Ctrl-Z (the terminal sends SIGTSTP for it) or kill -TSTP: give the shell
// its terminal back, stop, and on SIGCONT take the terminal again and have
// the screen redrawn.
void on_stop(int signal) {
    int saved_errno = errno;
    bool was_armed = guard.armed != 0;
    terminal_guard_restore();

    struct sigaction stop_by_default {}, ours {};
    stop_by_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_by_default.sa_mask);
    sigaction(signal, &stop_by_default, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the stop happens here
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal, &ours, nullptr);

    if (was_armed) {
        while (tcsetattr(guard.fd, TCSADRAIN, &guard.changed) < 0 && errno == EINTR) {
        }
        if (guard.enter_sequence != nullptr) write_all(guard.fd, guard.enter_sequence, std::strlen(guard.enter_sequence));
        guard.armed = 1;
        note_resize();
    }
    errno = saved_errno;
}

}  // namespace

void terminal_guard_set(int fd, const termios& original, const termios& changed, const char* leave_sequence,
                        const char* enter_sequence) {
    guard.armed = 0;
    guard.fd = fd;
    guard.original = original;
    guard.changed = changed;
    guard.leave_sequence = leave_sequence;
    guard.enter_sequence = enter_sequence;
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
        struct sigaction resume {};
        resume.sa_handler = on_continue;
        sigemptyset(&resume.sa_mask);
        resume.sa_flags = SA_RESTART;
        sigaction(SIGCONT, &resume, nullptr);
    }

    struct sigaction previous_stop {};
    sigaction(SIGTSTP, nullptr, &previous_stop);
    if (previous_stop.sa_handler != SIG_IGN) {
        struct sigaction stop {};
        stop.sa_handler = on_stop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &stop, nullptr);
    }

    for (size_t i = 0; i < sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]; ++i) {
        sigaction(FATAL_SIGNALS[i], nullptr, &previous_actions[i]);
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        struct sigaction fatal {};
        fatal.sa_sigaction = on_fatal_signal;
        fatal.sa_flags = SA_SIGINFO;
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
