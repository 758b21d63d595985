// Scratch folders for the core's file tests, with the shared file helpers.
#pragma once

#include "files.h"
#include "mapfile.h"
#include "maps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#endif

// A map's bytes in its file, as a string to compare with a file's.
inline std::string bytesOf(const varlush::LevelSet &s)
{
    const auto b = varlush::encodeMap(s);
    return std::string(b.begin(), b.end());
}

// A fresh folder under /tmp (on Windows, the user's temporary folder),
// removed with everything in it at the end. Its names are UTF-8.
class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        namespace fs = std::filesystem;
        for (int i = 0; path_.empty() && i < 1000; ++i) {
            const fs::path candidate =
                fs::temp_directory_path() / ("varlush-test-" + std::to_string(::_getpid()) + "-" + std::to_string(i));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                path_ = candidate.u8string();
        }
        EXPECT_FALSE(path_.empty());
#else
        char pattern[] = "/tmp/varlush-test-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
#endif
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const
    {
        return path_ + "/" + name;
    }
    const std::string &path() const
    {
        return path_;
    }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const
    {
        return folderEntries(path_);
    }

private:
    std::string path_;
};
