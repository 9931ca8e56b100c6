// Keeps the terminal safe on every way out of the process. While the
// terminal's settings are changed, a guard holds what undoes the change; a
// fatal signal runs it and then ends the process as the signal would have.
// A resize (SIGWINCH) becomes a byte on a pipe that the input poll watches.
#pragma once
#include <termios.h>

// What restores the terminal: the original settings for `fd` and the bytes
// that undo the screen changes (may be null). Replaces an earlier guard.
void terminal_guard_set(int fd, const termios& original, const char* leave_sequence);
// The terminal is back as it was; nothing left to undo.
void terminal_guard_clear();
// Undoes the change now, once: callable from a signal handler.
void terminal_guard_restore();

// Installs the handlers (once per process). Signals the process ignores
// (SIGHUP under nohup, say) stay ignored.
void terminal_signals_install();
// The read end of the resize pipe (-1 before install).
int terminal_resize_fd();
// Empties the pipe; true when a resize came since the last call.
bool terminal_take_resize();
