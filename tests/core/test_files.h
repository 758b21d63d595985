// Scratch folders and whole-file reads for the core's file tests.
#pragma once

#include "levelset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/varlush-test-XXXXXX";
        const char *made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR *d = ::opendir(path_.c_str())) {
            while (const dirent *e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A map of `count` levels in which every cell holds a code of its own.
inline varlush::LevelSet numberedMap(int count, varlush::Code base)
{
    varlush::LevelSet s;
    while (s.LevelCount() < count)
        s.addLevel();
    for (int l = 1; l <= count; ++l)
        for (int cell = 1; cell <= varlush::CellsPerLevel; ++cell)
            s.setMap(varlush::columnOfCell(cell), varlush::rowOfCell(cell), l, base + l * 100 + cell);
    return s;
}
