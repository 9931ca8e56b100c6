// The terminal front-end. This first version only speaks line mode: the
// switch to direct video reports that there is no screen yet.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/frontend.h"

namespace {

class LineOnlyFrontEnd : public FrontEndDevice {
public:
    int line_getch() override {
        unsigned char byte = 0;
        return read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;
    }
    void line_write(const char* bytes, uint32_t count) override { std::fwrite(bytes, 1, count, stdout); }
    void line_flush() override { std::fflush(stdout); }
    bool enter_direct_video() override { return false; }
    bool pump_input(uint64_t) override { return false; }
    void present() override {}
    void restore() override { std::fflush(stdout); }
};

}  // namespace

std::unique_ptr<FrontEndDevice> make_terminal_front_end() { return std::make_unique<LineOnlyFrontEnd>(); }
