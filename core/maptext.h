// A plain-text form of a map, for reading maps in diffs and writing them by
// hand:
//
//   level 1
//   0 1 2 3 4 0 0      <- row 1, columns 1..7
//   ...                   six rows per level
//
// with a blank line between levels. Lines starting with '#' are comments.
#pragma once

#include "levelset.h"

#include <stdexcept>
#include <string>

namespace varlush {

std::string mapToText(const LevelSet &levels);

class MapTextError : public std::runtime_error {
public:
    MapTextError(int line, const std::string &what)
        : std::runtime_error("строка " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const noexcept { return line_; }

private:
    int line_;
};

// Parses the text form; throws MapTextError naming the offending line.
LevelSet mapFromText(const std::string &text);

} // namespace varlush
