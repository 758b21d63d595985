// Whole files and folder listings for tests and fuzz targets, without
// GoogleTest. Names are UTF-8 on Windows too (std::filesystem::u8path).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// The whole contents of a file; empty when it cannot be read.
inline std::string readBytes(const std::string &path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes `path` hold exactly `bytes`; false when that failed.
inline bool writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return out.good();
}

// The names in a folder, sorted; none when it cannot be listed.
inline std::vector<std::string> folderEntries(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(std::filesystem::u8path(path), error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}
