// The demo modules: one small module of each format, with samples a
// listener can tell apart: sine, square, saw and noise, some looping, one
// with a name of 16 characters and one without a name. The demo generator
// writes them into a folder; the tests read them as they are built here.
#pragma once
#include <string>
#include <vector>

#include "fixtures/module_writers.h"

struct DemoModule {
    std::string file;  // "DEMO.MOD", ...
    Bytes bytes;
};
std::vector<DemoModule> demo_modules();
