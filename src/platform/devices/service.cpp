// The service point. The common case (nothing due) must stay cheap: one clock
// read and a few comparisons; input polling and presenting are rate-limited.
#include "platform/devices/service.h"

#include <algorithm>
#include <vector>

#include "platform/devices/clock.h"
#include "platform/frontend.h"
#include "platform/internal.h"
#include "platform/devices/vga.h"

namespace {

constexpr uint64_t INPUT_POLL_PERIOD_US = 5000;
constexpr uint64_t PRESENT_PERIOD_US = 16000;
// The longest an idle poller sleeps when no device asks for an earlier wake-up.
// Input and device events end a sleep early, so the figure only bounds how
// often an idle program wakes for nothing: every wake-up costs CPU time.
// The virtual clock moves in smaller steps, so tests see time finely.
constexpr uint64_t IDLE_LONGEST_US = 50000;
constexpr uint64_t IDLE_LONGEST_VIRTUAL_US = 20000;

std::vector<TimedDevice> devices;
bool in_service = false;
uint64_t service_points = 0;
uint64_t next_input_poll_us = 0;
uint64_t next_present_us = 0;
uint64_t presented_change_count = ~uint64_t(0);

void advance_due_devices(uint64_t now) {
    // Indexing, not iterators: a device may register or remove another while advancing.
    for (size_t i = 0; i < devices.size(); ++i) {
        TimedDevice d = devices[i];
        if (d.next_event_us != nullptr && d.next_event_us(d.device) > now) continue;
        if (d.advance != nullptr) d.advance(d.device, now);
    }
}

uint64_t next_device_event_us() {
    uint64_t next = UINT64_MAX;
    for (const TimedDevice& d : devices)
        if (d.next_event_us != nullptr) next = std::min(next, d.next_event_us(d.device));
    return next;
}

void present_if_changed(uint64_t now) {
    uint64_t changes = vga_change_count();
    if (changes == presented_change_count) return;
    presented_change_count = changes;
    next_present_us = now + PRESENT_PERIOD_US;
    front_end().present();
}

// Sleeps (or, on the virtual clock, moves time on) until `deadline` at the
// latest, waking early for input; then runs the service point.
void idle_until(uint64_t deadline) {
    uint64_t now = clock_now_us();
    present_if_changed(now);
    uint64_t longest = clock_is_virtual() ? IDLE_LONGEST_VIRTUAL_US : IDLE_LONGEST_US;
    deadline = std::min({deadline, now + longest, next_device_event_us()});
    if (machine_is_headless()) deadline = std::min(deadline, std::max(now, headless_next_key_time_us()));
    uint64_t wait = deadline > now ? deadline - now : 0;
    if (clock_is_virtual()) {
        clock_advance_us(wait);
        front_end().pump_input(0);
    } else {
        front_end().pump_input(wait);
    }
    next_input_poll_us = clock_now_us() + INPUT_POLL_PERIOD_US;
    service();
}

}  // namespace

void service_reset() {
    devices.clear();
    in_service = false;
    service_points = 0;
    next_input_poll_us = 0;
    next_present_us = 0;
    presented_change_count = ~uint64_t(0);
}

void service() {
    ++service_points;
    clock_service_step();
    if (!in_service) {
        in_service = true;
        uint64_t now = clock_now_us();
        if (!devices.empty()) advance_due_devices(now);
        if (now >= next_input_poll_us) {
            next_input_poll_us = now + INPUT_POLL_PERIOD_US;
            front_end().pump_input(0);
        }
        if (now >= next_present_us) present_if_changed(now);
        in_service = false;
    }
    interrupts_deliver_pending();
}

void service_idle() { idle_until(UINT64_MAX); }

void service_wait_until_us(uint64_t time_us) {
    while (clock_now_us() < time_us) idle_until(time_us);
}

uint64_t service_point_count() { return service_points; }

void service_present_now() { present_if_changed(clock_now_us()); }

void service_add_device(const TimedDevice& device) {
    service_remove_device(device.device);
    devices.push_back(device);
}

void service_remove_device(void* device) {
    devices.erase(std::remove_if(devices.begin(), devices.end(),
                                 [&](const TimedDevice& d) { return d.device == device; }),
                  devices.end());
}
