// The manual page and the README name every platform option the program
// takes, so a new one cannot go undocumented.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/machine.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(ManualPage, NamesEveryPlatformOptionAndTheEnvironment) {
    const std::string page = read_text(WAVEPICK_SOURCE_DIR "/wavepick.1");
    const std::string readme = read_text(WAVEPICK_SOURCE_DIR "/README.md");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(readme.empty());
    std::string help = machine_options_help();
    help += "  --version\n";  // answered by the program's entry
    const std::regex option("  (--[a-z-]+)");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        std::string roff;
        for (char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        // ".B \-\-window" or ".BI \-\-gus= PORT , KB", each opening an entry.
        const std::regex entry("\\.TP\n\\.BI? " + std::regex_replace(roff, std::regex("\\\\"), "\\\\") + "[ =\n]");
        EXPECT_TRUE(std::regex_search(page, entry)) << name << " is not in wavepick.1";
        EXPECT_NE(readme.find("`" + name), std::string::npos) << name << " is not in README.md";
        ++options;
    }
    EXPECT_GE(options, 10) << help;
    for (const char* variable : {"XDG_CONFIG_HOME", "TERM", "COLORTERM", "DISPLAY"})
        EXPECT_NE(page.find(".B " + std::string(variable) + "\n"), std::string::npos) << variable;
    EXPECT_NE(page.find(".SH ENVIRONMENT"), std::string::npos);
}

}  // namespace
