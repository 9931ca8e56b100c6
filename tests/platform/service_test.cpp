#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/clock.h"
#include "platform/headless.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/memory.h"
#include "platform/devices/service.h"

namespace {

// A device that wants service at fixed times and notes when it got it.
struct Ticker {
    uint64_t period_us;
    uint64_t next_us;
    std::vector<uint64_t> advanced_at;
};

TimedDevice timed(Ticker& t) {
    TimedDevice d;
    d.device = &t;
    d.advance = [](void* self, uint64_t now) {
        auto* t = static_cast<Ticker*>(self);
        t->advanced_at.push_back(now);
        while (t->next_us <= now) t->next_us += t->period_us;
    };
    d.next_event_us = [](void* self) { return static_cast<Ticker*>(self)->next_us; };
    return d;
}

class Service : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        clock_set_step_per_service_us(0);
    }
};

TEST_F(Service, DevicesAreAdvancedOnlyWhenDue) {
    Ticker t{5000, 5000, {}};
    service_add_device(timed(t));
    for (int i = 0; i < 10; ++i) service();
    EXPECT_TRUE(t.advanced_at.empty());
    clock_advance_us(5000);
    service();
    service();
    EXPECT_EQ(t.advanced_at, std::vector<uint64_t>{5000});
    service_remove_device(&t);
    clock_advance_us(50000);
    service();
    EXPECT_EQ(t.advanced_at.size(), 1u);
}

TEST_F(Service, IdlePollingWakesForTheNextDeviceEvent) {
    Ticker t{3000, 3000, {}};
    service_add_device(timed(t));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(bios_key_waiting());
    // The first poll comes from work and returns at once; each later one, in a
    // loop that does nothing else, moves time on exactly to the next event.
    EXPECT_EQ(t.advanced_at, (std::vector<uint64_t>{3000, 6000, 9000, 12000}));
}

TEST_F(Service, PollsBetweenWorkDoNotSleep) {
    // An animation: draws, then asks for a key, as fast as it can.
    for (int generation = 0; generation < 50; ++generation) {
        mem_write8(TEXT_MEMORY + 1, uint8_t(generation));
        EXPECT_FALSE(bios_key_waiting());
    }
    EXPECT_EQ(clock_now_us(), 0u);
}

TEST_F(Service, WaitingUntilATimeKeepsDevicesRunning) {
    Ticker t{1000, 1000, {}};
    service_add_device(timed(t));
    service_wait_until_us(10500);
    EXPECT_GE(clock_now_us(), 10500u);
    EXPECT_LT(clock_now_us(), 11000u);
    EXPECT_EQ(t.advanced_at.size(), 10u);
}

TEST_F(Service, ScreenIsPresentedAtMostEverySixteenMillisecondsAndBeforeIdling) {
    service();
    clock_advance_us(20000);
    int presented = headless_present_count();
    mem_write8(TEXT_MEMORY, 'a');
    service();
    EXPECT_EQ(headless_present_count(), presented + 1);  // a change after a quiet time shows at once
    mem_write8(TEXT_MEMORY, 'b');
    clock_advance_us(5000);
    service();
    EXPECT_EQ(headless_present_count(), presented + 1);  // too soon after the last
    clock_advance_us(11000);
    service();
    EXPECT_EQ(headless_present_count(), presented + 2);
    mem_write8(TEXT_MEMORY, 'c');
    service();
    EXPECT_EQ(headless_present_count(), presented + 2);
    EXPECT_FALSE(bios_key_waiting());  // the poll right after drawing does not wait
    EXPECT_EQ(headless_present_count(), presented + 2);
    EXPECT_FALSE(bios_key_waiting());  // about to wait: what is drawn must show
    EXPECT_EQ(headless_present_count(), presented + 3);
    service();
    EXPECT_EQ(headless_present_count(), presented + 3);  // nothing changed, nothing sent
}

TEST_F(Service, VirtualClockStepsPerServicePoint) {
    clock_set_step_per_service_us(250);
    uint64_t before = clock_now_us();
    for (int i = 0; i < 8; ++i) service();
    EXPECT_EQ(clock_now_us() - before, 2000u);
}

}  // namespace
