#include "rip/worker_pool.h"

#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>

#include "platform/dos/host_write.h"
#include "rip/unit_ripper.h"
#include "rip/worker_messages.h"

namespace {

// Messages on the pipes: a kind, the unit, the length of the payload.
enum MessageKind : uint8_t {
    MSG_UNIT = 'U',      // to a worker: rip this unit
    MSG_DECISION = 'D',  // to a worker: the names it asked for
    MSG_PLAN = 'P',      // from a worker: a module's plan
    MSG_LAST_PLAN = 'L', // the same, and the unit has no other module
    MSG_READ = 'M',      // a unit with names of its own read this module file
    MSG_REPORT = 'R',    // a module's report
    MSG_END = 'E',       // the unit is done
};
constexpr size_t HEADER_BYTES = 1 + 4 + 4;
// How many units may be handed out beyond the first one whose report is
// still to come: it keeps what waits in this process small.
constexpr size_t UNITS_AHEAD_PER_WORKER = 4;
// How many units whose names are their own a worker may hold at once:
// one at work and the others waiting in its pipe, so that it never waits
// for this process between units, nor this process has to wake it.
constexpr size_t UNITS_QUEUED_PER_WORKER = 3;
// The first byte of a unit message's payload: whether the worker may
// decide the unit's names itself; the unit follows.
constexpr char OWN_NAMES = 'O';
constexpr char RUN_NAMES = 'R';
// A worker's exit status when memory ran out where no file's rip could
// take the blame.
constexpr int WORKER_OUT_OF_MEMORY = 3;

bool write_all(int fd, const void* bytes, size_t count) { return host_write_all(fd, bytes, count) == count; }


// To a worker, which may have ended: a failure, never a SIGPIPE.
bool send_all(int socket, const std::string& bytes) {
    const char* at = bytes.data();
    size_t count = bytes.size();
    while (count > 0) {
        ssize_t n = ::send(socket, at, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= size_t(n);
    }
    return true;
}

std::string message(MessageKind kind, uint32_t unit, const std::string& payload) {
    std::string out;
    out += char(kind);
    for (int i = 0; i < 4; ++i) out += char(uint8_t(unit >> (8 * i)));
    uint32_t size = uint32_t(payload.size());
    for (int i = 0; i < 4; ++i) out += char(uint8_t(size >> (8 * i)));
    return out + payload;
}

uint32_t field32(const char* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(at[i])) << (8 * i);
    return value;
}

struct Message {
    MessageKind kind;
    uint32_t unit;
    std::string payload;
};

bool read_message(int fd, Message& out) {
    char header[HEADER_BYTES];
    if (host_read_all(fd, header, sizeof header) != ssize_t(sizeof header)) return false;
    out.kind = MessageKind(uint8_t(header[0]));
    out.unit = field32(header + 1);
    out.payload.resize(field32(header + 5));
    return out.payload.empty() || host_read_all(fd, out.payload.data(), out.payload.size()) == ssize_t(out.payload.size());
}

// The worker's side: units in, plans and reports out, until its pipe closes.
// A report goes out with the message after it (the next plan, or the end
// of the unit) in one write: most units are one module, so one plan and
// one write of report and end. A unit whose names are its own is decided
// here, with a registry of its own; the files it read as modules go out
// with its report, for the names of the units after it that this process
// decides.
std::string encode_unit(const ModulePath& unit) {
    std::string out;
    put_text(out, unit.path);
    put_number(out, unit.named);
    put_text(out, unit.subfolder);
    return out;
}

bool decode_unit(ByteReader& in, ModulePath& unit) {
    return in.text(unit.path) && in.small(unit.named) && in.text(unit.subfolder) && in.at == in.bytes.size();
}

[[noreturn]] void worker_main(const RipOptions& options, const NameRegistry& registry, int commands, int results) {
    std::deque<Message> waiting;  // units that came while a unit waited for its names
    std::string pending;          // messages not yet written
    bool report_pending = false;
    auto send_pending = [&](const std::string& bytes) {
        pending += bytes;
        if (!write_all(results, pending.data(), pending.size())) ::_exit(1);
        pending.clear();
        report_pending = false;
    };
    auto next_command = [&](Message& command) {
        if (waiting.empty()) return read_message(commands, command);
        command = std::move(waiting.front());
        waiting.pop_front();
        return true;
    };
    Message command;
    while (next_command(command)) {
        ModulePath path;
        ByteReader in{command.payload, 1};
        if (command.kind != MSG_UNIT || command.payload.empty() || !decode_unit(in, path)) break;
        const uint32_t unit = command.unit;
        // The folder is looked at here, by each worker for its own units.
        const bool own_names = command.payload[0] == OWN_NAMES && (options.action != RipAction::rip ||
                                                                   registry.folder_holds_no_module_of_the_run(path));
        NameRegistry own_registry = registry.for_a_unit_of_its_own();
        RunLink link;
        link.decide = [&](const ModulePlan& plan, bool last) {
            if (own_names) {
                if (plan.has_identity)
                    pending += message(MSG_READ, unit, encode_module_file(FileIdentity{plan.device, plan.inode}));
                return own_registry.decide(plan);
            }
            ModuleDecision decision;
            send_pending(message(last ? MSG_LAST_PLAN : MSG_PLAN, unit, encode_plan(plan)));
            Message reply;
            while (true) {
                if (!read_message(commands, reply)) ::_exit(1);
                if (reply.kind != MSG_UNIT) break;
                waiting.push_back(std::move(reply));
            }
            if (reply.kind != MSG_DECISION || !decode_decision(reply.payload, decision)) ::_exit(1);
            return decision;
        };
        link.report = [&](UnitReport&& report) {
            // A report waiting already goes now: the reports of an archive's
            // modules come out as they are made.
            if (report_pending) send_pending("");
            pending += message(MSG_REPORT, unit, encode_unit_report(report));
            report_pending = true;
        };
        try {
            rip_unit(options, path, link);
        } catch (const std::bad_alloc&) {
            ::_exit(WORKER_OUT_OF_MEMORY);
        }
        send_pending(message(MSG_END, unit, ""));
    }
    ::_exit(0);
}

struct Worker {
    pid_t pid = -1;
    int commands = -1;  // to the worker
    int results = -1;   // from it
    std::deque<uint32_t> units;  // handed to it and not ended, in order: the first is at work
    bool all_own_names = true;   // and every one of them has names of its own
    std::string received;  // bytes of messages not yet whole
};

// What this process knows of a unit that is handed out.
struct UnitState {
    std::deque<UnitReport> reports;  // waiting for the units before it
    bool ended = false;
    bool has_plan = false;  // a plan waits for the units before it to be decided
    bool last_plan = false; // and the unit has no other
    bool decided_all = false;
    ModulePlan plan;
    std::vector<FileIdentity> files_read;  // of a unit with names of its own: the files it read as modules
    size_t worker = 0;
};

// The units taken from the run and not yet printed, by their number: the
// run holds no others.
class UnitWindow {
public:
    UnitWindow(const NextUnit& next_unit, const OwnNames& own_names) : next_unit_(next_unit), own_names_(own_names) {}

    // Whether the run has unit `index`, taking units up to it.
    bool has(size_t index) {
        while (!ended_ && taken_ <= index) {
            ModulePath unit;
            if (!next_unit_(unit)) {
                ended_ = true;
                break;
            }
            const bool own = own_names_(unit);
            units_.emplace(taken_++, Unit{std::move(unit), own});
        }
        return index < taken_;
    }
    const ModulePath& at(size_t index) const { return units_.at(index).path; }
    bool own_names(size_t index) const { return units_.at(index).own; }
    void forget(size_t index) { units_.erase(index); }

private:
    struct Unit {
        ModulePath path;
        bool own;  // its names are its own
    };
    const NextUnit& next_unit_;
    const OwnNames& own_names_;
    std::map<size_t, Unit> units_;
    size_t taken_ = 0;
    bool ended_ = false;
};

class Pool {
public:
    Pool(const RipOptions& options, const NextUnit& next_unit, const OwnNames& own_names,
         NameRegistry& registry, RunOutput& output, const std::function<void(size_t, const ModulePath&)>& progress)
        : options_(options),
          units_(next_unit, own_names),
          registry_(registry),
          output_(output),
          progress_(progress) {}

    // Starts the first worker; the others start while it works, so that
    // the first modules are under way before the last worker is made.
    bool start(unsigned count) {
        std::fflush(nullptr);
        wanted_ = count;
        if (!start_worker()) return false;
        hand_out();
        return true;
    }

    void run() {
        hand_out();
        while (units_.has(printed_)) {
            const bool more_to_start = workers_.size() < wanted_ && units_.has(next_);
            std::vector<pollfd> watched;
            std::vector<size_t> owners;
            for (size_t i = 0; i < workers_.size(); ++i) {
                if (workers_[i].results < 0) continue;
                watched.push_back(pollfd{workers_[i].results, POLLIN, 0});
                owners.push_back(i);
            }
            if (watched.empty()) break;
            // While workers are still to be started, messages are only
            // looked at between the starts.
            int ready = ::poll(watched.data(), watched.size(), more_to_start ? 0 : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            for (size_t k = 0; k < watched.size(); ++k) {
                if (watched[k].revents != 0) receive(owners[k]);
            }
            if (more_to_start && !start_worker()) wanted_ = workers_.size();
            hand_out();
        }
        finish_lost_units();
        stop();
    }

private:
    bool start_worker() {
        int to_worker[2];
        int from_worker[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_worker) != 0) return false;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from_worker) != 0) {
            ::close(to_worker[0]);
            ::close(to_worker[1]);
            return false;
        }
        pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {to_worker[0], to_worker[1], from_worker[0], from_worker[1]}) ::close(fd);
            return false;
        }
        if (pid == 0) {
            ::close(to_worker[1]);
            ::close(from_worker[0]);
            for (const Worker& other : workers_) {
                if (other.commands >= 0) ::close(other.commands);
                if (other.results >= 0) ::close(other.results);
            }
            worker_main(options_, registry_, to_worker[0], from_worker[1]);
        }
        ::close(to_worker[0]);
        ::close(from_worker[1]);
        Worker worker;
        worker.pid = pid;
        worker.commands = to_worker[1];
        worker.results = from_worker[0];
        workers_.push_back(worker);
        return true;
    }

    // Units go out in order, not too far ahead of the output: to an idle
    // worker, or one whose units all have names of their own behind those
    // it has. A unit that waits for the run's names goes only to an idle
    // worker: the names of every later unit wait for this one's plan,
    // which a worker still saving another unit would make late.
    void hand_out() {
        while (true) {
            const bool redo = !redo_.empty();
            const size_t unit = redo ? redo_.front() : next_;
            if (unit >= printed_ + UNITS_AHEAD_PER_WORKER * workers_.size() || !units_.has(unit)) return;
            size_t chosen = workers_.size();
            for (size_t i = 0; i < workers_.size(); ++i) {
                const Worker& worker = workers_[i];
                if (worker.results < 0) continue;
                if (worker.units.empty()) {
                    chosen = i;
                    break;
                }
                const bool may_queue = own_names(unit) && worker.all_own_names &&
                                       worker.units.size() < UNITS_QUEUED_PER_WORKER;
                if (may_queue && (chosen == workers_.size() || worker.units.size() < workers_[chosen].units.size()))
                    chosen = i;
            }
            if (chosen == workers_.size()) return;
            if (redo) {
                redo_.pop_front();
            } else {
                ++next_;
            }
            give(chosen, uint32_t(unit));
        }
    }

    void give(size_t index, uint32_t unit) {
        Worker& worker = workers_[index];
        UnitState& state = states_[unit];
        state.worker = index;
        if (worker.units.empty()) worker.all_own_names = true;
        worker.all_own_names = worker.all_own_names && own_names(unit);
        worker.units.push_back(unit);
        const std::string bytes =
            message(MSG_UNIT, unit, (own_names(unit) ? OWN_NAMES : RUN_NAMES) + encode_unit(units_.at(unit)));
        if (!send_all(worker.commands, bytes)) lose(index);
    }

    void receive(size_t index) {
        Worker& worker = workers_[index];
        char buffer[1 << 16];
        ssize_t n = ::read(worker.results, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            lose(index);
            return;
        }
        worker.received.append(buffer, size_t(n));
        size_t at = 0;
        while (worker.received.size() - at >= HEADER_BYTES) {
            const char* header = worker.received.data() + at;
            uint32_t size = field32(header + 5);
            if (worker.received.size() - at - HEADER_BYTES < size) break;
            Message m{MessageKind(uint8_t(header[0])), field32(header + 1),
                      worker.received.substr(at + HEADER_BYTES, size)};
            at += HEADER_BYTES + size;
            handle(index, m);
        }
        worker.received.erase(0, at);
    }

    void handle(size_t index, Message& m) {
        auto found = states_.find(m.unit);
        if (found == states_.end()) return;
        UnitState& state = found->second;
        switch (m.kind) {
            case MSG_PLAN:
            case MSG_LAST_PLAN:
                if (decode_plan(m.payload, state.plan)) {
                    state.has_plan = true;
                    state.last_plan = m.kind == MSG_LAST_PLAN;
                }
                decide_in_order();
                break;
            case MSG_READ: {
                FileIdentity read;
                if (decode_module_file(m.payload, read)) state.files_read.push_back(read);
                break;
            }
            case MSG_REPORT: {
                UnitReport report;
                if (decode_unit_report(m.payload, report)) state.reports.push_back(std::move(report));
                print_in_order();
                break;
            }
            case MSG_END:
                state.ended = true;
                if (!workers_[index].units.empty() && workers_[index].units.front() == m.unit)
                    workers_[index].units.pop_front();
                decide_in_order();
                print_in_order();
                break;
            default:
                break;
        }
    }

    // The names of a unit's modules are decided only once every unit
    // before it has ended or had all its names: a unit with one module
    // has them with its first plan.
    void decide_in_order() {
        while (true) {
            auto found = states_.find(uint32_t(decided_));
            if (found == states_.end()) return;
            UnitState& state = found->second;
            if (state.has_plan) {
                state.has_plan = false;
                ModuleDecision decision = registry_.decide(state.plan);
                std::string bytes = message(MSG_DECISION, uint32_t(decided_), encode_decision(decision));
                if (state.last_plan) state.decided_all = true;
                if (!send_all(workers_[state.worker].commands, bytes)) {
                    lose(state.worker);
                    return;
                }
            }
            if (!state.ended && !state.decided_all) return;
            // A unit with names of its own counts once it has ended: the
            // units after it know the files it read as modules.
            for (const FileIdentity& read : state.files_read) registry_.note_module_file(read);
            state.files_read.clear();
            ++decided_;
        }
    }

    void print_in_order() {
        while (true) {
            auto found = states_.find(uint32_t(printed_));
            if (found == states_.end()) return;
            UnitState& state = found->second;
            if (!progress_shown_) {
                progress_(printed_, units_.at(printed_));
                progress_shown_ = true;
            }
            while (!state.reports.empty()) {
                output_.apply(state.reports.front());
                state.reports.pop_front();
            }
            if (!state.ended) return;
            states_.erase(found);
            units_.forget(printed_);
            ++printed_;
            progress_shown_ = false;
        }
    }

    // A worker that is gone: the unit it was at is reported as failed, the
    // ones it had not begun go to another worker.
    void lose(size_t index) {
        Worker& worker = workers_[index];
        if (worker.results < 0) return;
        ::close(worker.results);
        ::close(worker.commands);
        worker.results = worker.commands = -1;
        for (size_t k = 0; k < worker.units.size(); ++k) {
            const uint32_t unit = worker.units[k];
            auto found = states_.find(unit);
            if (found == states_.end() || found->second.ended) continue;
            if (k == 0) {
                UnitReport report;
                report.events.push_back(RunEvent{EventKind::error, units_.at(unit).path, end_of(worker)});
                report.totals.failures = 1;
                found->second.reports.push_back(std::move(report));
                found->second.ended = true;
                found->second.has_plan = false;
            } else {
                states_.erase(found);
                redo_.insert(std::upper_bound(redo_.begin(), redo_.end(), unit), unit);
            }
        }
        worker.units.clear();
        decide_in_order();
        print_in_order();
    }

    // How a lost worker ended, for the path it was at. Its pipes are closed
    // only by its end, so it is reaped here; what it was killed by is
    // where a crash or the system's killer shows.
    static std::string end_of(Worker& worker) {
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(worker.pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
        if (reaped != worker.pid) return "the worker ripping it ended unexpectedly";
        worker.pid = -1;
        if (WIFSIGNALED(status)) {
            const char* name = sigabbrev_np(WTERMSIG(status));
            return std::string("the worker ripping it ended with ") +
                   (name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status)));
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == WORKER_OUT_OF_MEMORY)
            return "the worker ripping it ran out of memory";
        return "the worker ripping it ended unexpectedly (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }

    // Units no worker was left to take, ripped here.
    void finish_lost_units() {
        while (units_.has(printed_)) {
            uint32_t unit = uint32_t(printed_);
            if (states_.count(unit) == 0) {
                UnitState& state = states_[unit];
                RunLink link;
                link.decide = [&](const ModulePlan& plan, bool) { return registry_.decide(plan); };
                link.report = [&](UnitReport&& report) { state.reports.push_back(std::move(report)); };
                progress_(printed_, units_.at(unit));
                progress_shown_ = true;
                rip_unit(options_, units_.at(unit), link);
            }
            states_[unit].ended = true;
            print_in_order();
        }
    }

    void stop() {
        for (Worker& worker : workers_) {
            if (worker.commands >= 0) ::close(worker.commands);
            if (worker.results >= 0) ::close(worker.results);
            worker.commands = worker.results = -1;
        }
        for (Worker& worker : workers_) {
            int status = 0;
            if (worker.pid <= 0) continue;  // reaped when it was lost
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    bool own_names(size_t unit) const { return units_.own_names(unit); }

    const RipOptions& options_;
    UnitWindow units_;
    NameRegistry& registry_;
    RunOutput& output_;
    const std::function<void(size_t, const ModulePath&)>& progress_;
    std::vector<Worker> workers_;
    size_t wanted_ = 0;  // the workers to start
    std::map<uint32_t, UnitState> states_;
    std::deque<uint32_t> redo_;  // units a lost worker had not begun, to go out again first
    size_t next_ = 0;     // the next unit to hand out
    size_t decided_ = 0;  // the first unit whose names are not all decided
    size_t printed_ = 0;  // the first unit whose report has not all taken effect
    bool progress_shown_ = false;
};

}  // namespace

bool run_in_workers(const RipOptions& options, unsigned workers, const NextUnit& next_unit, const OwnNames& own_names, NameRegistry& registry, RunOutput& output,
                    const std::function<void(size_t, const ModulePath&)>& progress) {
    Pool pool(options, next_unit, own_names, registry, output, progress);
    if (!pool.start(workers)) return false;
    pool.run();
    return true;
}
