// Writing pictures of maps. Built with Qt when the editor is built; without
// Qt, mptool still reads and writes maps and only `render` is unavailable.
#pragma once

#include "levelset.h"

#include <string>

// Scales larger than this would make a 99-level sheet of more than half a gigabyte.
constexpr double MinPictureScale = 0.25;
constexpr double MaxPictureScale = 4.0;

struct PictureRequest {
    std::string output;  // a PNG file, replaced only once the whole picture is written
    int level = 0;       // 1 .. LevelCount, or 0 for a contact sheet of every level
    double scale = 1.0;  // MinPictureScale .. MaxPictureScale
};

// Writes the picture; returns an empty string, or what went wrong.
std::string writePicture(const varlush::LevelSet &levels, const PictureRequest &request);
