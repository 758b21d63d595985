#include "maptext.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace varlush {

std::string mapToText(const LevelSet &levels)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(levels.LevelCount()) * 200);
    for (int l = 1; l <= levels.LevelCount(); ++l) {
        if (l > 1)
            out += '\n';
        out += "level " + std::to_string(l) + '\n';
        for (int row = 1; row <= Rows; ++row) {
            for (int column = 1; column <= Columns; ++column) {
                if (column > 1)
                    out += ' ';
                out += std::to_string(levels.Map(column, row, l));
            }
            out += '\n';
        }
    }
    return out;
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            result.push_back(line.substr(start, i - start));
    }
    return result;
}

bool parseCode(std::string_view word, Code &out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+'))
        negative = word[i++] == '-';
    if (i == word.size())
        return false;
    long long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        value = value * 10 + (word[i] - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<Code>::min() || value > std::numeric_limits<Code>::max())
        return false;
    out = static_cast<Code>(value);
    return true;
}

} // namespace

LevelSet mapFromText(const std::string &text)
{
    LevelSet levels;
    int count = 0;      // levels begun so far
    int rows = 0;       // rows of the current level
    int levelLine = 0;  // where the current level began
    int lineNumber = 0;

    auto finishLevel = [&](int atLine) {
        if (count > 0 && rows != Rows)
            throw MapTextError(atLine, "в уровне " + std::to_string(count) + " (начат в строке " +
                                           std::to_string(levelLine) + ") " + std::to_string(rows) +
                                           " рядов вместо 6");
    };

    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        const auto w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "level") {
            finishLevel(lineNumber);
            Code number = 0;
            if (w.size() > 2 || (w.size() == 2 && (!parseCode(w[1], number) || number < 1)))
                throw MapTextError(lineNumber, "ожидалось «level N»");
            if (count == MaxLevels)
                throw MapTextError(lineNumber, "больше 99 уровней");
            ++count;
            rows = 0;
            levelLine = lineNumber;
            continue;
        }
        if (count == 0)
            throw MapTextError(lineNumber, "ряд до первой строки «level N»");
        if (rows == Rows)
            throw MapTextError(lineNumber, "в уровне " + std::to_string(count) + " больше 6 рядов");
        if (w.size() != Columns)
            throw MapTextError(lineNumber, "в ряду " + std::to_string(w.size()) + " кодов вместо 7");
        ++rows;
        for (int column = 1; column <= Columns; ++column) {
            Code code = 0;
            if (!parseCode(w[static_cast<std::size_t>(column - 1)], code))
                throw MapTextError(lineNumber, "«" + std::string(w[static_cast<std::size_t>(column - 1)]) +
                                                   "» не целое 32-битное число");
            levels.setMap(column, rows, count, code);
        }
    }
    if (count == 0)
        throw MapTextError(lineNumber, "нет ни одного уровня");
    finishLevel(lineNumber);
    levels.resetForLoad(count, std::string());
    return levels;
}

} // namespace varlush
