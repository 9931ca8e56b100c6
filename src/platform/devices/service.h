// The service point: every keyboard call, port read and wait goes through it.
// It pumps input, advances the devices to the current time, delivers pending
// interrupts and presents the screen when it changed.
#pragma once
#include <cstdint>

void service();

// Called by a poller that found nothing new: sleeps until input arrives or
// the next device event is due, so a polling loop never burns a core.
void service_idle();

// Devices that keep time register here; advance() brings the device up to
// `now_us`, next_event_us() says when it next needs service (UINT64_MAX: never).
// Without next_event_us the device is advanced at every service point and
// never wakes an idle poller.
struct TimedDevice {
    void* device = nullptr;
    void (*advance)(void* device, uint64_t now_us) = nullptr;
    uint64_t (*next_event_us)(void* device) = nullptr;
};
void service_add_device(const TimedDevice& device);
void service_remove_device(void* device);

// Waits until the clock reaches `time_us`, running service points meanwhile
// (devices keep playing, input keeps arriving); on the virtual clock time is
// moved on instead of slept.
void service_wait_until_us(uint64_t time_us);
// Shows the screen now when it changed (before the program blocks).
void service_present_now();
