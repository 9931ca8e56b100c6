// A fresh folder on the host, made the working directory for one test and
// removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wavepick-ui-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    static void make_file(const std::filesystem::path& name, const std::string& bytes = "data") {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
    }
    static void make_dir(const std::filesystem::path& name) { std::filesystem::create_directories(name); }

private:
    std::string path_;
    std::filesystem::path previous_;
};
