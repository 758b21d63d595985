// A plain-text form of a map, for reading maps in diffs and writing them by
// hand:
//
//   level 1
//   0 1 2 3 4 0 0      <- row 1, columns 1..7
//   ...                   six rows per level
//
// with a blank line between levels. Lines starting with '#' are comments.
// A UTF-8 byte-order mark at the very start (as some editors write) is allowed.
#pragma once

#include "errors.h"
#include "levelset.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace varlush {

std::string mapToText(const LevelSet &levels);

// Reads the text form as it arrives, in pieces of any size, holding no more
// than one line of it: a text of any length (a stream that never ends, say)
// takes bounded memory, and a bad text is refused at the line where it goes
// wrong, without the rest being read. Comment lines and runs of blanks may be
// of any length; any other line whose words take more than MaxLineBytes
// cannot be a row or a level line and is refused at once.
class MapTextParser {
public:
    // Seven codes of at most 11 characters make a row of 83; this leaves room
    // for leading zeros and signs without letting a line grow without end.
    static constexpr std::size_t MaxLineBytes = 4096;

    MapTextParser();

    // The next bytes of the text. Throws MapTextError as soon as the text is
    // known to be bad (for instance when a 100th level begins).
    void feed(std::string_view bytes);
    // The end of the text: the map, level 1 current and no file name, or
    // MapTextError naming the offending line.
    LevelSet finish();

private:
    void take(char c);
    void endLine();
    void checkLevelComplete(long long atLine) const;

    LevelSet levels_;
    std::string line_;           // the current line's words, one space apart
    std::size_t bomMatched_ = 0; // bytes of a leading byte-order mark seen so far
    bool atStart_ = true;        // nothing but part of a byte-order mark seen yet
    bool spaceBefore_ = false;   // blanks since the last word of this line
    bool comment_ = false;       // the rest of this line is a comment
    int count_ = 0;              // levels begun so far
    int rows_ = 0;               // rows of the current level
    long long levelLine_ = 0;    // where the current level began
    long long lineNumber_ = 1;   // the line being read
};

// Parses the whole text form; throws MapTextError naming the offending line.
LevelSet mapFromText(std::string_view text);

// Reads the text form from an open descriptor (a file, a pipe, a terminal) a
// piece at a time until its end, or until the text is known to be bad.
// Throws MapTextError, or InOutError when reading fails.
LevelSet readMapText(int fd);

} // namespace varlush
