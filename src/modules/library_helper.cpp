#include "modules/library_helper.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/dos/host_write.h"

namespace {

// A helper is retired after this many files, so that what a library keeps
// from one file to the next cannot pile up without end.
constexpr unsigned FILES_PER_HELPER = 1000;
// The memory a helper may take beyond what it was forked with.
constexpr uint64_t MEMORY_BUDGET = uint64_t(1) << 30;
// The largest answer taken from a helper: more than any module of the
// sizes the loader hands over decodes to.
constexpr uint64_t REPLY_LIMIT = uint64_t(512) << 20;
// The helper's ends of its two sockets, once it has moved them there: one
// for requests, one for answers. A socket a direction, so that the helper
// taking a request does not wake the program waiting for its answer.
constexpr int REQUEST_SOCKET = 3;
constexpr int ANSWER_SOCKET = 4;
constexpr uint32_t REQUEST_MAGIC = 0x57505251;  // "QRPW"
// The answer's status byte.
constexpr uint8_t STATUS_REPLIED = 0;
constexpr uint8_t STATUS_OUT_OF_MEMORY = 1;
// The helper maps the file it is handed in steps of this size.
constexpr size_t MAPPING_UNIT = size_t(1) << 20;

struct RequestHeader {
    uint32_t magic;
    uint32_t argument_size;
    uint64_t file_size;
};
struct ReplyHeader {
    uint8_t status;
    uint8_t unused[7];
    uint64_t size;
};

// With send, not write: the helper's filter allows no plain write, and a
// helper or program that has gone away is a failure, never a SIGPIPE.
bool write_all(int fd, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::send(fd, at, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= size_t(n);
    }
    return true;
}


// ---- The helper's side ----

// The address space the process holds now, in bytes (0 when unknown).
uint64_t address_space_in_use() {
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64] = {};
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * uint64_t(::sysconf(_SC_PAGESIZE));
}

uint64_t cpu_seconds_used() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit limit{soft, hard};
    ::setrlimit(resource, &limit);
}

// What the program set up for itself (its handlers for fatal signals
// restore the terminal, its resize handler writes to a pipe) is none of
// the helper's business: every signal does what it does by default.
void default_signals() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        ::signal(signal, SIG_DFL);
    }
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
}

// The sockets to fds 3 and 4, nothing (/dev/null) on 0 to 2, every other
// descriptor of the program (its terminal, its files, a worker's pipes)
// closed.
void keep_only_sockets(int requests, int answers) {
    // Above every number they move to first, so neither lands on the other.
    const int high_requests = ::fcntl(requests, F_DUPFD, 10);
    const int high_answers = ::fcntl(answers, F_DUPFD, 10);
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) {
        if (null >= 0) ::dup2(null, fd);
    }
    ::dup2(high_requests, REQUEST_SOCKET);
    ::dup2(high_answers, ANSWER_SOCKET);
    if (::close_range(ANSWER_SOCKET + 1, ~0U, 0) != 0) {
        for (int fd = ANSWER_SOCKET + 1; fd < 65536; ++fd) ::close(fd);
    }
}

// The condition that system call argument `index` compares to `value`
// (under `mask` for SCMP_CMP_MASKED_EQ, where `value` is the mask).
scmp_arg_cmp argument_is(unsigned index, scmp_compare op, scmp_datum_t value, scmp_datum_t masked = 0) {
    return scmp_arg_cmp{index, op, value, masked};
}

// Lets the helper read what it is handed, manage its memory and answer on
// its socket; everything else fails with EPERM. No file can be opened, no
// socket made, no process started or signalled but itself, no executable
// memory mapped.
void confine_system_calls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) return;  // a kernel without seccomp: the limits stand alone
    const int plain[] = {
        SCMP_SYS(read),        SCMP_SYS(readv),      SCMP_SYS(pread64),       SCMP_SYS(lseek),
        SCMP_SYS(fstat),       SCMP_SYS(newfstatat), SCMP_SYS(fcntl),         SCMP_SYS(munmap),
        SCMP_SYS(mremap),      SCMP_SYS(brk),        SCMP_SYS(madvise),       SCMP_SYS(futex),
        SCMP_SYS(exit),        SCMP_SYS(exit_group), SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask),
        SCMP_SYS(rt_sigaction), SCMP_SYS(getpid),    SCMP_SYS(gettid),        SCMP_SYS(getrusage),
        SCMP_SYS(clock_gettime), SCMP_SYS(getrandom),
    };
    bool ok = true;
    for (int call : plain) ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    const scmp_datum_t pid = scmp_datum_t(::getpid());
    ok = ok &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 1, argument_is(0, SCMP_CMP_EQ, ANSWER_SOCKET)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sendto), 1, argument_is(0, SCMP_CMP_EQ, ANSWER_SOCKET)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(writev), 1, argument_is(0, SCMP_CMP_EQ, ANSWER_SOCKET)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(recvmsg), 1, argument_is(0, SCMP_CMP_EQ, REQUEST_SOCKET)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(close), 1, argument_is(0, SCMP_CMP_GT, ANSWER_SOCKET)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, argument_is(0, SCMP_CMP_EQ, pid)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, argument_is(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0 &&
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                          argument_is(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0 &&
         // Its own CPU-time limit, moved on before each file.
         seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, argument_is(0, SCMP_CMP_EQ, 0),
                          argument_is(1, SCMP_CMP_EQ, RLIMIT_CPU)) == 0;
    // A filter that could not be built whole is not loaded half; the
    // limits still hold.
    if (ok) seccomp_load(filter);
    seccomp_release(filter);
}

// Receives one request: its header with the file's descriptor, then the
// argument. False when the program has closed its end.
// The file comes with the first request and is kept: the program writes
// each module into it in turn.
bool receive_request(RequestHeader& header, int& file, std::vector<uint8_t>& argument) {
    size_t got = 0;
    char* at = reinterpret_cast<char*>(&header);
    while (got < sizeof header) {
        iovec part{at + got, sizeof header - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(REQUEST_SOCKET, &message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            if (file >= 0) ::close(file);
            std::memcpy(&file, CMSG_DATA(c), sizeof file);
        }
        got += size_t(n);
    }
    if (header.magic != REQUEST_MAGIC || file < 0) return false;
    argument.resize(header.argument_size);
    return argument.empty() || host_read_all(REQUEST_SOCKET, argument.data(), argument.size()) == ssize_t(argument.size());
}

// The header and the answer in one write, so that the program wakes once.
bool send_answer(const ReplyHeader& header, const std::vector<uint8_t>& reply) {
    iovec parts[2] = {{const_cast<ReplyHeader*>(&header), sizeof header},
                      {const_cast<uint8_t*>(reply.data()), reply.size()}};
    ssize_t n;
    do {
        n = ::writev(ANSWER_SOCKET, parts, reply.empty() ? 1 : 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // A large answer goes in more than one write.
    size_t done = size_t(n);
    if (done < sizeof header) {
        if (!write_all(ANSWER_SOCKET, reinterpret_cast<const char*>(&header) + done, sizeof header - done)) return false;
        done = sizeof header;
    }
    done -= sizeof header;
    return write_all(ANSWER_SOCKET, reply.data() + done, reply.size() - done);
}

[[noreturn]] void helper_main(int requests, int answers, HelperWork work, pid_t program) {
    default_signals();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != program) ::_exit(0);
    ::prctl(PR_SET_NAME, "wavepick-parse");
    keep_only_sockets(requests, answers);
    set_limit(RLIMIT_CORE, 0, 0);
    set_limit(RLIMIT_FSIZE, 0, 0);
    set_limit(RLIMIT_NOFILE, 16, 16);
    set_limit(RLIMIT_NPROC, 0, 0);
    const uint64_t in_use = address_space_in_use();
    if (in_use > 0) set_limit(RLIMIT_AS, rlim_t(in_use + MEMORY_BUDGET), rlim_t(in_use + MEMORY_BUDGET));
    // Each file gets its own CPU seconds (below); the hard limit covers
    // every file a helper ever serves.
    const uint64_t per_file = LIBRARY_TIME_LIMIT_SECONDS + 1;
    const uint64_t started = cpu_seconds_used();
    const rlim_t cpu_hard = rlim_t(started + per_file * (FILES_PER_HELPER + 1));
    set_limit(RLIMIT_CPU, rlim_t(started + per_file), cpu_hard);
    confine_system_calls();

    RequestHeader header{};
    int file = -1;
    std::vector<uint8_t> argument;
    std::vector<uint8_t> reply;
    // The file stays mapped from one request to the next; it is mapped
    // anew only when it comes anew or outgrows the mapping.
    void* mapped = MAP_FAILED;
    size_t mapped_size = 0;
    int mapped_file = -1;
    while (receive_request(header, file, argument)) {
        set_limit(RLIMIT_CPU, rlim_t(cpu_seconds_used() + per_file), cpu_hard);
        ReplyHeader answer{};
        answer.status = STATUS_REPLIED;
        reply.clear();
        // The file is mapped and read as memory behind a FILE: libxmp's many
        // seeks and small reads then cost no system calls.
        const size_t size = size_t(header.file_size);
        if (size == 0) ::_exit(1);
        if (mapped == MAP_FAILED || file != mapped_file || size > mapped_size) {
            if (mapped != MAP_FAILED) ::munmap(mapped, mapped_size);
            mapped_size = (size + MAPPING_UNIT - 1) / MAPPING_UNIT * MAPPING_UNIT;
            mapped = ::mmap(nullptr, mapped_size, PROT_READ, MAP_SHARED, file, 0);
            if (mapped == MAP_FAILED) ::_exit(1);
            mapped_file = file;
        }
        FILE* stream = ::fmemopen(mapped, size, "rb");
        if (stream == nullptr) ::_exit(1);
        try {
            work(argument, stream, long(size), reply);
        } catch (const std::bad_alloc&) {
            answer.status = STATUS_OUT_OF_MEMORY;
            std::vector<uint8_t>().swap(reply);
        }
        std::fclose(stream);
        answer.size = reply.size();
        if (!send_answer(answer, reply)) ::_exit(1);
    }
    ::_exit(0);
}

// ---- The program's side ----

struct HelperProcess {
    pid_t pid = -1;
    int requests = -1;  // to the helper
    int answers = -1;   // from it
    pid_t owner = 0;  // the process that started it: a fork's copy is not its own
    unsigned served = 0;
    HelperWork work = nullptr;
    bool file_sent = false;  // the helper holds module_file
    int cpu = -1;            // the processor it is kept on
};
HelperProcess helper;

// The file of memory the modules are handed over in, one after another:
// one for the process, sent to each helper once.
int module_file = -1;
uint64_t module_file_size = 0;

// A fork of the program (a worker of the ripper, or a helper itself) does
// not share its parent's helper: it closes its copy of the socket and
// starts its own when it needs one.
void close_sockets() {
    if (helper.requests >= 0) ::close(helper.requests);
    if (helper.answers >= 0) ::close(helper.answers);
}

void forget_helper_after_fork() {
    close_sockets();
    helper = HelperProcess{};
    if (module_file >= 0) ::close(module_file);
    module_file = -1;
    module_file_size = 0;
}

// Waits for the helper, which has ended or been ended; its wait status.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

void end_helper() {
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        reap(helper.pid);
    }
    close_sockets();
    helper = HelperProcess{};
}

bool wait_at_most(std::chrono::milliseconds left);

bool start_helper(HelperWork work) {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_helper_after_fork) == 0;
    (void)registered;
    int requests[2];
    int answers[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        return false;
    }
    const pid_t program = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {requests[0], requests[1], answers[0], answers[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) helper_main(requests[1], answers[1], work, program);
    ::close(requests[1]);
    ::close(answers[1]);
    helper = HelperProcess{pid, requests[0], answers[0], program, 0, work, false};
    if (!wait_at_most(std::chrono::seconds(LIBRARY_TIME_LIMIT_SECONDS))) {
        end_helper();
        return false;
    }
    return true;
}

// Whether this process's helper for `work` is there. A helper inherited
// from the process that forked this one is left to its owner.
bool helper_ready(HelperWork work) {
    if (helper.pid > 0 && helper.owner != ::getpid()) {
        close_sockets();
        helper = HelperProcess{};
    }
    if (helper.pid <= 0) return false;
    if (helper.work != work) {
        end_helper();
        return false;
    }
    // One that ended while it waited is found out by the request it is
    // sent, and the file then goes to a fresh helper.
    return true;
}

// The module's bytes into the file of memory the helper reads them from.
bool hand_over(const uint8_t* bytes, size_t size) {
    if (module_file < 0) {
        module_file = ::memfd_create("wavepick-module", MFD_CLOEXEC);
        if (module_file < 0) return false;
        module_file_size = 0;
    }
    // A much larger module before leaves its pages behind otherwise.
    if (module_file_size > uint64_t(size) + (uint64_t(1) << 20)) {
        if (::ftruncate(module_file, off_t(size)) != 0) return false;
        module_file_size = size;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(module_file, bytes + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    if (size > module_file_size) module_file_size = size;
    return true;
}

bool send_request(uint64_t size, const std::vector<uint8_t>& argument) {
    // Header and argument in one message: the helper wakes once.
    const RequestHeader header{REQUEST_MAGIC, uint32_t(argument.size()), size};
    std::vector<uint8_t> bytes(sizeof header + argument.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!argument.empty()) std::memcpy(bytes.data() + sizeof header, argument.data(), argument.size());
    iovec part{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!helper.file_sent) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &module_file, sizeof module_file);
    }
    ssize_t n;
    do {
        n = ::sendmsg(helper.requests, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    helper.file_sent = true;
    return write_all(helper.requests, bytes.data() + n, bytes.size() - size_t(n));
}

using Clock = std::chrono::steady_clock;

// The program waits while its helper works: the helper runs on the
// processor the program leaves, so that handing a file over and back is
// a switch between the two, not a wake-up of another processor each way.
void run_helper_here() {
    const int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu == helper.cpu) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(helper.pid, sizeof one, &one) == 0) helper.cpu = cpu;
}

// While it waits for its helper, the calling thread stays on its processor
// too: woken by the helper, it would otherwise be moved to an idle one,
// and the next file would move the helper after it.
struct StayHere {
    cpu_set_t before;
    bool kept = false;
    StayHere() {
        if (helper.cpu < 0 || ::sched_getaffinity(0, sizeof before, &before) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(helper.cpu, &one);
        kept = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~StayHere() {
        if (kept) ::sched_setaffinity(0, sizeof before, &before);
    }
    StayHere(const StayHere&) = delete;
    StayHere& operator=(const StayHere&) = delete;
};

// The answer socket's receive timeout: a blocking recv then waits for the
// helper and takes what it sent in one call, and never past `left`.
bool wait_at_most(std::chrono::milliseconds left) {
    timeval limit{};
    limit.tv_sec = time_t(left.count() / 1000);
    limit.tv_usec = suseconds_t(left.count() % 1000 * 1000);
    if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1000;  // zero would wait for ever
    return ::setsockopt(helper.answers, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

enum class ReadEnd { done, closed, late };

// The wait for one answer: after its first receive, each further one
// waits only for what is left of the time limit.
struct AnswerWait {
    Clock::time_point deadline;
    bool received = false;  // a receive has been made
    bool moved = false;     // the socket's timeout is less than the whole limit
};

// Before a receive: false when the time is up (or the timeout cannot be set).
bool before_receive(AnswerWait& wait, bool& late) {
    late = false;
    if (!wait.received) {
        wait.received = true;
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait.deadline - Clock::now());
    if (left.count() <= 0) {
        late = true;
        return false;
    }
    wait.moved = true;
    return wait_at_most(left);
}

// Where the first part of each answer lands: most answers come whole in
// the one receive that wakes the program.
constexpr size_t FIRST_RECEIVE = size_t(256) << 10;

// Reads `count` bytes from the helper by `deadline`, appending them. The
// socket's timeout stands at the whole time limit when the wait starts;
// a later wait sets it to what is left.
ReadEnd read_by(AnswerWait& wait, std::vector<uint8_t>& into, size_t count) {
    const size_t target = into.size() + count;
    while (into.size() < target) {
        bool late = false;
        if (!before_receive(wait, late)) return late ? ReadEnd::late : ReadEnd::closed;
        // Grown as the bytes come, so a size the helper claims costs
        // nothing until it is sent.
        const size_t piece = std::min<size_t>(target - into.size(), size_t(1) << 20);
        const size_t at = into.size();
        into.resize(at + piece);
        ssize_t n = ::recv(helper.answers, into.data() + at, piece, 0);
        into.resize(at + size_t(n > 0 ? n : 0));
        if (n > 0) continue;
        if (n == 0) return ReadEnd::closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadEnd::late;
        return ReadEnd::closed;
    }
    return ReadEnd::done;
}

// What became of a helper that gave no answer: ended now, and reaped.
HelperAnswer lost_helper(bool late) {
    HelperAnswer answer;
    ::kill(helper.pid, SIGKILL);
    const int status = reap(helper.pid);
    helper.pid = -1;
    end_helper();
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The CPU-time limit ends a helper with SIGXCPU: it spun.
    if (late || signal == SIGXCPU) {
        answer.outcome = HelperOutcome::timed_out;
    } else {
        answer.outcome = HelperOutcome::crashed;
        answer.signal = signal;
    }
    return answer;
}

HelperAnswer exchange(uint64_t size, const std::vector<uint8_t>& argument) {
    AnswerWait wait{Clock::now() + std::chrono::seconds(LIBRARY_TIME_LIMIT_SECONDS)};
    run_helper_here();
    const StayHere stay;
    if (!send_request(size, argument)) return lost_helper(false);
    // The header and as much of the answer as is there, in one receive
    // that waits: the program wakes once, and a small answer costs no
    // further call.
    static std::vector<uint8_t> first(FIRST_RECEIVE);
    ReplyHeader header{};
    iovec parts[2] = {{&header, sizeof header}, {first.data(), first.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    size_t got = 0;
    for (;;) {
        bool late = false;
        if (!before_receive(wait, late)) return lost_helper(late);
        ssize_t n = ::recvmsg(helper.answers, &message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return lost_helper(true);
        if (n <= 0) return lost_helper(false);
        got += size_t(n);
        if (got >= sizeof header) break;
        parts[0].iov_base = reinterpret_cast<char*>(&header) + got;
        parts[0].iov_len = sizeof header - got;
    }
    if (header.size > REPLY_LIMIT || header.status > STATUS_OUT_OF_MEMORY) return lost_helper(false);
    const size_t body_got = got - sizeof header;
    if (body_got > header.size) return lost_helper(false);  // more than it said: not an answer
    HelperAnswer answer;
    answer.reply.assign(first.begin(), first.begin() + std::ptrdiff_t(body_got));
    ReadEnd end = read_by(wait, answer.reply, size_t(header.size) - body_got);
    if (end != ReadEnd::done) return lost_helper(end == ReadEnd::late);
    // The next answer has the whole time limit again.
    if (wait.moved && !wait_at_most(std::chrono::seconds(LIBRARY_TIME_LIMIT_SECONDS))) return lost_helper(false);
    answer.outcome = header.status == STATUS_REPLIED ? HelperOutcome::replied : HelperOutcome::out_of_memory;
    return answer;
}

}  // namespace

HelperAnswer ask_library_helper(HelperWork work, const std::vector<uint8_t>& argument, const uint8_t* bytes,
                                size_t size) {
    HelperAnswer answer;
    if (!hand_over(bytes, size)) return answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = false;
        if (!helper_ready(work)) {
            if (!start_helper(work)) {
                answer = HelperAnswer{};
                break;
            }
            fresh = true;
        }
        answer = exchange(size, argument);
        if (answer.outcome == HelperOutcome::replied) {
            if (++helper.served >= FILES_PER_HELPER) end_helper();
            break;
        }
        // A helper that ran out of memory lives on, but with its heap in
        // whatever state the library left it.
        if (helper.pid > 0) end_helper();
        if (fresh) break;
    }
    return answer;
}

void stop_library_helper() {
    if (helper.pid > 0 && helper.owner != ::getpid()) {
        close_sockets();
        helper = HelperProcess{};
        return;
    }
    end_helper();
}

int library_helper_pid() { return helper.owner == ::getpid() ? helper.pid : -1; }
