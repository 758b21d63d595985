/*
 * Turns a user's list of levels into a new map in two stages, so that mistakes in the text show
 * before a map is needed. parseLevelList checks the form and yields ranges, in which an open end
 * stays a marker; expandLevelList settles that marker against a real level count and spells out
 * the numbers; pickLevels copies those levels. joinMaps stands apart and strings whole maps
 * together. The functions that build a map check the total before constructing it, because the
 * LevelSet constructor clamps its count instead of failing.
 */
#include "levellist.h"

#include "printable.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

namespace varlush {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A level number of the item `item`: decimal digits only (no sign, no blanks
// inside), 1..99.
int levelNumber(std::string_view word, std::string_view item)
{
    const bool digits =
        !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        throw LevelListError(quoted(item) + " — не номер уровня и не диапазон вроде 5-9");
    // Leading zeros are harmless; the value is what counts.
    const std::size_t nonZero = word.find_first_not_of('0');
    // "007" becomes "7", while "000" keeps one zero, so that it parses and gets the message about
    // level 0 below.
    const std::string_view significant = nonZero == std::string_view::npos ? "0" : word.substr(nonZero);
    int value = 0;
    const auto [end, error] = std::from_chars(significant.data(), significant.data() + significant.size(), value);
    // A number too long for int makes from_chars report an error, and it gets the same answer as
    // 100: no such level.
    if (error != std::errc() || end != significant.data() + significant.size() || value > MaxLevels)
        throw LevelListError("уровня " + quoted(word) + " не бывает: в карте не больше 99 уровней");
    if (value < 1)
        throw LevelListError("уровня 0 не бывает: уровни считаются с 1");
    return value;
}

} // namespace

std::vector<LevelRange> parseLevelList(std::string_view text)
{
    if (trimmed(text).empty())
        throw LevelListError("список уровней пуст");
    std::vector<LevelRange> list;
    std::string_view rest = text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        // Without a comma, substr takes all that is left. After a trailing comma, as in "1,", that
        // is nothing, and the item is refused as missing.
        const std::string_view item = trimmed(rest.substr(0, comma));
        if (item.empty())
            throw LevelListError("в списке уровней " + quoted(text) + " пропущен номер");
        // The first dash splits the item. "1-2-3" leaves "2-3" as the end and "-5" leaves an empty
        // start, and levelNumber refuses both.
        const std::size_t dash = item.find('-');
        LevelRange range;
        if (dash == std::string_view::npos) {
            range.first = range.last = levelNumber(item, item);
        } else {
            range.first = levelNumber(trimmed(item.substr(0, dash)), item);
            const std::string_view last = trimmed(item.substr(dash + 1));
            // The marker is 0, which levelNumber never returns, so an open end cannot be mistaken
            // for a typed level.
            range.last = last.empty() ? LevelRange::ToLastLevel : levelNumber(last, item);
        }
        list.push_back(range);
        if (comma == std::string_view::npos)
            return list;
        rest.remove_prefix(comma + 1);
    }
}

LevelListError noSuchLevel(int level, int levelCount)
{
    return LevelListError("нет уровня " + std::to_string(level) + " (уровней в карте: " + std::to_string(levelCount) +
                          ")");
}

std::vector<int> expandLevelList(const std::vector<LevelRange> &list, int levelCount)
{
    // Checked and counted before anything is spelt out: a list that repeats
    // "1-99" a thousand times costs nothing but this sum.
    long long total = 0;
    for (const LevelRange &range : list) {
        const int last = range.last == LevelRange::ToLastLevel ? levelCount : range.last;
        // This also keeps an open range from running backwards: "4-" in a map of 3 levels would
        // otherwise become 4 down to 3. Numbers below 1 are not looked for here, as parseLevelList
        // lets none through.
        if (range.first > levelCount)
            throw noSuchLevel(range.first, levelCount);
        if (last > levelCount)
            throw noSuchLevel(last, levelCount);
        // Both ends count, in either direction: "9-5" adds 4 + 1 = 5.
        total += std::abs(last - range.first) + 1;
    }
    if (total < 1 || total > MaxLevels)
        throw LevelCountError(total);
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(total));
    for (const LevelRange &range : list) {
        const int last = range.last == LevelRange::ToLastLevel ? levelCount : range.last;
        const int step = last < range.first ? -1 : 1;
        // The test for the end comes after the push, so the last level is included whichever way
        // the range runs and a single level gives one number. "9-5" gives 9, 8, 7, 6, 5.
        for (int level = range.first;; level += step) {
            numbers.push_back(level);
            if (level == last)
                break;
        }
    }
    return numbers;
}

LevelSet pickLevels(const LevelSet &levels, const std::vector<int> &numbers)
{
    if (numbers.empty() || numbers.size() > static_cast<std::size_t>(MaxLevels))
        throw LevelCountError(static_cast<long long>(numbers.size()));
    for (const int level : numbers)
        if (level < 1 || level > levels.LevelCount())
            throw noSuchLevel(level, levels.LevelCount());
    LevelSet picked(static_cast<int>(numbers.size()));
    // The position in the list, from 0, becomes a level number from 1: {3, 1} puts level 3 first
    // and level 1 second. A repeated number is simply copied again.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        std::copy_n(levels.levelData(numbers[i]), CellsPerLevel, picked.levelData(static_cast<int>(i) + 1));
    return picked;
}

LevelSet joinMaps(const std::vector<LevelSet> &maps)
{
    long long total = 0;
    for (const LevelSet &map : maps)
        total += map.LevelCount();
    if (total < 1 || total > MaxLevels)
        throw LevelCountError(total);
    LevelSet joined(static_cast<int>(total));
    int next = 1;
    for (const LevelSet &map : maps) {
        // Levels lie back to back, so a whole map goes over in one copy. For maps of 2 and 3
        // levels, next is 1, then 3, and 6 at the end.
        std::copy_n(map.levelData(1), map.LevelCount() * CellsPerLevel, joined.levelData(next));
        next += map.LevelCount();
    }
    return joined;
}

} // namespace varlush
