// The ripper's help and its manual page list the module formats the loader
// reads; both lists must name the formats of the loader's table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modules/format_table.h"
#include "rip/rip_options.h"

namespace {

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size()) {
        items.push_back(text.substr(start, at - start));
    }
    items.push_back(text.substr(start));
    return items;
}

std::vector<std::string> described_formats(const char* ModuleFormatRecord::*field) {
    std::vector<std::string> items;
    for (const ModuleFormatRecord& format : module_formats()) {
        if (format.description != nullptr) items.push_back(format.*field);
    }
    return items;
}

TEST(FormatLists, TheHelpNamesTheFormatsOfTheTableInLinesThatFit) {
    const std::string usage = rip_usage();
    const std::string lead = "Saves the samples of tracker modules (";
    const size_t start = usage.find(lead);
    ASSERT_NE(start, std::string::npos) << usage;
    const size_t end = usage.find(')', start);
    ASSERT_NE(end, std::string::npos) << usage;
    std::string list = usage.substr(start + lead.size(), end - start - lead.size());
    // The list runs over more than one line.
    ASSERT_NE(list.find('\n'), std::string::npos) << list;
    for (char& c : list) {
        if (c == '\n') c = ' ';
    }
    EXPECT_EQ(split(list, ", "), described_formats(&ModuleFormatRecord::name));
    EXPECT_EQ(list.find("variant"), std::string::npos);

    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(usage.rfind("Usage: wavepick-rip [OPTIONS] PATH...\n", 0), 0u);
    EXPECT_NE(usage.find("  -V, --version           the version\n"), std::string::npos);
}

TEST(FormatLists, TheManualPageListsTheFormatsOfTheTable) {
    std::ifstream in(WAVEPICK_SOURCE_DIR "/wavepick-rip.1");
    ASSERT_TRUE(in.is_open());
    // The page's text lines, joined as the formatter fills them.
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + ' ';
    const std::string lead = "Modules are recognised by their signature bytes, not by their file names: ";
    const size_t start = text.find(lead);
    ASSERT_NE(start, std::string::npos);
    const size_t end = text.find(". ", start);
    ASSERT_NE(end, std::string::npos);
    const std::string list = text.substr(start + lead.size(), end - start - lead.size());

    const std::vector<std::string> described = described_formats(&ModuleFormatRecord::description);
    ASSERT_GE(described.size(), 2u);
    std::string expected;
    for (size_t i = 0; i < described.size(); ++i) {
        if (i > 0) expected += i + 1 == described.size() ? " and " : ", ";
        expected += described[i];
    }
    EXPECT_EQ(list, expected) << "wavepick-rip.1 lists other formats than the loader's table describes";
}

}  // namespace
