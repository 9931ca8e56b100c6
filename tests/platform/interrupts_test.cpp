#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/devices/interrupts.h"
#include "platform/devices/ports.h"
#include "platform/devices/service.h"

namespace {

std::vector<int> taken;  // lines in the order their handlers ran
bool flag_seen_in_handler = true;
bool send_eoi = true;

template <int LINE>
void handler() {
    taken.push_back(LINE);
    flag_seen_in_handler = cpu_interrupts_enabled();
    if (send_eoi) port_out8(0x20, 0x20);
}

class Pic : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        taken.clear();
        flag_seen_in_handler = true;
        send_eoi = true;
        set_vector(0x0D, handler<5>);
        set_vector(0x0F, handler<7>);
        set_vector(0x0B, handler<3>);
    }
};

TEST_F(Pic, UnmaskedRequestRunsItsVectorAtTheNextServicePointWithInterruptsOff) {
    port_out8(0x21, 0x00);
    irq_raise(7);
    EXPECT_TRUE(taken.empty());  // nothing runs between service points
    service();
    EXPECT_EQ(taken, std::vector<int>{7});
    EXPECT_FALSE(flag_seen_in_handler);
    EXPECT_TRUE(cpu_interrupts_enabled());  // restored on return
}

TEST_F(Pic, MaskedOrDisabledRequestsWaitAndThenArrive) {
    struct Case {
        const char* name;
        uint8_t mask;
        bool interrupts_on;
    };
    for (Case c : {Case{"masked", 0x80, true}, Case{"interrupts off", 0x00, false}}) {
        SetUp();
        port_out8(0x21, c.mask);
        if (!c.interrupts_on) cpu_disable_interrupts();
        irq_raise(7);
        service();
        EXPECT_TRUE(taken.empty()) << c.name;
        port_out8(0x21, 0x00);
        cpu_enable_interrupts();
        service();
        EXPECT_EQ(taken, std::vector<int>{7}) << c.name;
    }
}

TEST_F(Pic, MaskRegisterReadsBack) {
    port_out8(0x21, 0x5A);
    EXPECT_EQ(port_in8(0x21), 0x5A);
}

TEST_F(Pic, WithoutEndOfInterruptTheLineAndLowerOnesStayBlocked) {
    port_out8(0x21, 0x00);
    send_eoi = false;
    irq_raise(5);
    service();
    irq_raise(5);
    irq_raise(7);
    service();
    EXPECT_EQ(taken, std::vector<int>{5});  // no nesting into itself, 7 is lower
    irq_raise(3);
    service();
    EXPECT_EQ(taken, (std::vector<int>{5, 3}));  // higher priority still comes
    send_eoi = true;
    port_out8(0x20, 0x20);  // ends 3, the highest in service
    port_out8(0x20, 0x20);  // ends 5
    service();
    EXPECT_EQ(taken, (std::vector<int>{5, 3, 5, 7}));
}

TEST_F(Pic, PendingRequestsArriveInPriorityOrder) {
    port_out8(0x21, 0x00);
    cpu_disable_interrupts();
    irq_raise(7);
    irq_raise(3);
    irq_raise(5);
    cpu_enable_interrupts();
    service();
    EXPECT_EQ(taken, (std::vector<int>{3, 5, 7}));
}

TEST_F(Pic, NoHandlerNoDeliveryAndLoweredLineWithdrawsTheRequest) {
    port_out8(0x21, 0x00);
    set_vector(0x0A, nullptr);
    irq_raise(2);
    irq_raise(7);
    service();
    EXPECT_EQ(taken, std::vector<int>{7});
    irq_raise(5);
    irq_lower(5);
    service();
    EXPECT_EQ(taken, std::vector<int>{7});
}

TEST_F(Pic, InitialisationSequenceIsAcceptedAndLeavesTheMaskToTheProgram) {
    struct Case {
        const char* name;
        std::vector<uint8_t> words;  // ICW1 at 0x20, the rest at 0x21
    };
    const Case cases[] = {
        {"cascaded, with ICW4 (the BIOS)", {0x11, 0x08, 0x04, 0x01}},
        {"single: no ICW3", {0x13, 0x08, 0x01}},
        {"cascaded, no ICW4", {0x10, 0x08, 0x04}},
        {"single, no ICW4", {0x12, 0x08}},
    };
    for (const Case& c : cases) {
        SetUp();
        port_out8(0x20, c.words[0]);
        for (size_t i = 1; i < c.words.size(); ++i) port_out8(0x21, c.words[i]);
        port_out8(0x21, 0x7F);
        EXPECT_EQ(port_in8(0x21), 0x7F) << c.name;
        irq_raise(7);
        service();
        EXPECT_EQ(taken, std::vector<int>{7}) << c.name;
    }
}

TEST_F(Pic, RequestAndInServiceRegistersReadThroughOcw3) {
    port_out8(0x21, 0xFF);
    irq_raise(5);
    port_out8(0x20, 0x0A);
    EXPECT_EQ(port_in8(0x20), 0x20);
    port_out8(0x20, 0x0B);
    EXPECT_EQ(port_in8(0x20), 0x00);
}

}  // namespace
