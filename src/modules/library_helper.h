// A child process that runs a library's parsing of outside input apart
// from the program, so that a library that crashes, spins or eats memory
// on a hostile file costs that one file and never the program.
//
// The helper is a fork of the program that can do nothing but parse: its
// descriptors are closed but for its two sockets to the program (requests
// in, answers out) and the file of memory the modules come in, its memory,
// CPU time and file sizes are limited, and a seccomp filter (where the
// kernel has one) lets it read what it is given and answer, and nothing
// else: no file is opened, no network reached, no process started. Its
// signal handlers are the defaults (the program's own, which restore the
// terminal, are not its business) and it ends with _exit, never running
// the program's exit actions. The program waits for an answer at most
// LIBRARY_TIME_LIMIT_SECONDS. One helper serves many files in turn (and is
// replaced after a thousand); a helper that is lost is replaced by a fresh
// one. A fork of the program (a ripper's worker) starts helpers of its own.
//
// What a helper answers is outside input as much as the file it read:
// the caller checks it before use.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr int LIBRARY_TIME_LIMIT_SECONDS = 10;

// The work a helper does for one request, in the child: parse `file` (a
// file of `size` bytes, positioned at its start) as `argument` asks and put
// the answer into `reply`. It may allocate; it must not touch the
// program's state or devices. A std::bad_alloc it lets out is answered as
// HelperOutcome::out_of_memory.
using HelperWork = void (*)(const std::vector<uint8_t>& argument, FILE* file, long size,
                            std::vector<uint8_t>& reply);

enum class HelperOutcome : uint8_t {
    replied,        // `reply` holds the work's answer
    crashed,        // the helper ended without an answer (`signal` says how)
    timed_out,      // no answer within the time limit: the helper was ended
    out_of_memory,  // the work ran out of memory within the helper's limit
    unavailable,    // no helper could be started (the system refused)
};

struct HelperAnswer {
    HelperOutcome outcome = HelperOutcome::unavailable;
    int signal = 0;  // crashed: the signal that ended the helper; 0 when it exited
    std::vector<uint8_t> reply;
};

// Runs `work` on the `size` bytes at `bytes` in this process's helper
// (started on first use, and again after one is lost or has served its
// share of files). A helper that fails on a file after it had read others
// is replaced and the file tried once more in the fresh one, so that what
// one file left behind in the library never counts against the next.
HelperAnswer ask_library_helper(HelperWork work, const std::vector<uint8_t>& argument, const uint8_t* bytes,
                                size_t size);

// Ends this process's helper (if any) and waits for it. The next request
// starts a new one.
void stop_library_helper();

// The helper's process id, -1 without one: for tests that lose it on purpose.
int library_helper_pid();
