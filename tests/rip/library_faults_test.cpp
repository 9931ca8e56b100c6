// libxmp crashing, spinning and eating memory on a file, on purpose (a
// preloaded library in its place, xmp_faults.h): each is that file's
// failure, said in words, and the files after it are ripped, with one
// worker as with several.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/xmp_faults.h"
#include "fixtures/xmp_module_writers.h"
#include "rip/rip_process.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The preloading environment for the programs started meanwhile.
class PreloadedFaults {
public:
    PreloadedFaults() {
        for (const std::string& setting : library_fault_environment()) {
            const size_t equals = setting.find('=');
            const std::string name = setting.substr(0, equals);
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
            ::setenv(name.c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    ~PreloadedFaults() {
        for (const Saved& s : saved_) {
            if (s.had) {
                ::setenv(s.name.c_str(), s.value.c_str(), 1);
            } else {
                ::unsetenv(s.name.c_str());
            }
        }
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

Bytes only_libxmp_reads(const std::string& name) {
    XmpModuleSpec layout;
    XmpSampleSpec sample;
    sample.name = name;
    for (int i = 0; i < 64; ++i) sample.frames.push_back(int16_t(i - 32));
    layout.samples = {sample};
    return write_mmd1(layout);
}

class LibraryFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(LibraryFaults, EachIsOneFilesFailureAndTheRunGoesOn) {
    ScratchFolder scratch;
    scratch.write("in/1_good.med", only_libxmp_reads("first"));
    scratch.write("in/2_crash.bin", library_fault_file(LibraryFault::crash));
    scratch.write("in/3_hang.bin", library_fault_file(LibraryFault::hang));
    scratch.write("in/4_greedy.bin", library_fault_file(LibraryFault::greedy));
    scratch.write("in/5_good.med", only_libxmp_reads("last"));
    ProcessResult r;
    {
        PreloadedFaults preloaded;
        r = run_rip({"-q", "-j", GetParam(), "-f", "raw", "-o", "out", "in"}, scratch.path());
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "in/2_crash.bin: libxmp crashed reading it (SIGSEGV)")) << r.err;
    EXPECT_TRUE(contains(r.err, "in/3_hang.bin: libxmp took longer than 10 s reading it")) << r.err;
    EXPECT_TRUE(contains(r.err, "in/4_greedy.bin: libxmp ran out of memory reading it")) << r.err;
    // Both good modules, the one after every fault too.
    EXPECT_EQ(scratch.files_below("out"), (std::vector<std::string>{"1_good00", "5_good00"})) << r.err;
    EXPECT_EQ(scratch.read("out/5_good00").size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, LibraryFaults, ::testing::Values("1", "4"),
                         [](const auto& info) { return std::string("j") + info.param; });

}  // namespace
