/*
 * Mirrors and turns single levels, and checks a map for levels that are empty, badly populated or
 * repeated. checkLevels goes through the levels in order: checkOne reports what is wrong with a
 * level by itself, then the level is looked up among the earlier ones. For that lookup a level is
 * reduced to the smallest of its four forms, so a mirrored or turned copy lands on the same key as
 * its original. The transformations work on copies and leave the LevelSet untouched.
 */
#include "levelops.h"

#include "russian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace varlush {

namespace {

constexpr Code Floor = 0;
constexpr Code Player = 4;

constexpr NounForms people = {"человек", "человека", "человек"};

std::size_t at(int column, int row)
{
    return static_cast<std::size_t>(cellNumber(column, row) - 1);
}

// FNV-1a over the codes' bytes: levels that differ in one cell hash apart.
struct HashCodes {
    std::size_t operator()(const LevelCodes &level) const
    {
        std::uint64_t h = 14695981039346656037ull;
        for (const Code c : level) {
            // Unsigned, so that negative codes shift as plain bits. Taking the low byte first
            // gives the same hash whatever the machine's byte order. A collision costs only time,
            // since the map still compares whole levels.
            auto u = static_cast<std::uint32_t>(c);
            for (int b = 0; b < 4; ++b, u >>= 8) {
                h ^= u & 0xffu;
                h *= 1099511628211ull;
            }
        }
        return static_cast<std::size_t>(h);
    }
};

// The level and its three changed forms, in the order of Likeness.
std::array<LevelCodes, 4> formsOf(const LevelCodes &level)
{
    return {level, mirrorLeftRight(level), mirrorTopBottom(level), turnHalf(level)};
}

std::string likenessText(int other, Likeness how)
{
    std::string text = "совпадает с уровнем " + std::to_string(other);
    switch (how) {
    case Likeness::AsItIs: break;
    case Likeness::MirroredLeftRight: text += ", отражённым слева направо"; break;
    case Likeness::MirroredTopBottom: text += ", отражённым сверху вниз"; break;
    case Likeness::TurnedHalf: text += ", повёрнутым на 180°"; break;
    }
    return text;
}

// The findings about one level alone, before any comparison with the others.
void checkOne(const LevelCodes &codes, int level, std::vector<LevelFinding> &findings)
{
    // An empty level has no player either; returning here keeps that second finding out.
    // checkLevels relies on this finding being the first one added for the level.
    if (std::all_of(codes.begin(), codes.end(), [](Code c) { return c == Floor; })) {
        LevelFinding f;
        f.level = level;
        f.kind = FindingKind::Empty;
        f.message = "пуст: на всех клетках пол";
        findings.push_back(std::move(f));
        return;
    }
    const int players = static_cast<int>(std::count(codes.begin(), codes.end(), Player));
    if (players != 1) {
        LevelFinding f;
        f.level = level;
        f.kind = players == 0 ? FindingKind::NoPlayer : FindingKind::SeveralPlayers;
        f.count = players;
        f.message = players == 0 ? "нет человека" : countOf(players, people) + ", а нужен один";
        findings.push_back(std::move(f));
    }
    LevelFinding outside;
    for (int cell = 1; cell <= CellsPerLevel; ++cell) {
        const Code c = codes[static_cast<std::size_t>(cell - 1)];
        if (c >= Floor && c <= MaxCodeWithPicture)
            continue;
        // The first such cell in file order is remembered and later ones are only counted. With
        // code 7 in cell 10 and -1 in cell 20, the count is 2 and the message names code 7 in row
        // 2, column 3.
        if (outside.count++ == 0) {
            outside.code = c;
            outside.cell = cell;
        }
    }
    if (outside.count > 0) {
        outside.level = level;
        outside.kind = FindingKind::CodeOutside;
        outside.message = "код " + std::to_string(outside.code) + " вне 0..4 в ряду " +
                          std::to_string(rowOfCell(outside.cell)) + ", столбце " +
                          std::to_string(columnOfCell(outside.cell));
        if (outside.count > 1)
            outside.message += " (всего таких клеток: " + std::to_string(outside.count) + ")";
        findings.push_back(std::move(outside));
    }
}

} // namespace

LevelCodes levelCodes(const Code *codes)
{
    LevelCodes level;
    std::copy(codes, codes + CellsPerLevel, level.begin());
    return level;
}

LevelCodes mirrorLeftRight(const LevelCodes &level)
{
    LevelCodes mirrored;
    // The target starts uninitialised, but the loops reach all 42 cells and each goes to a
    // different place. Column 2 of row 1 goes to column 6, index 1 to index 5.
    for (int row = 1; row <= Rows; ++row)
        for (int column = 1; column <= Columns; ++column)
            mirrored[at(Columns + 1 - column, row)] = level[at(column, row)];
    return mirrored;
}

LevelCodes mirrorTopBottom(const LevelCodes &level)
{
    LevelCodes mirrored;
    // Here the column stays and the row is counted from the other end: row 1 goes to row 6, so
    // index 1 goes to index 36.
    for (int row = 1; row <= Rows; ++row)
        for (int column = 1; column <= Columns; ++column)
            mirrored[at(column, Rows + 1 - row)] = level[at(column, row)];
    return mirrored;
}

LevelCodes turnHalf(const LevelCodes &level)
{
    LevelCodes turned;
    // In row-by-row order, reversing the whole array reverses rows and columns together: index 1
    // (row 1, column 2) goes to index 40 (row 6, column 6).
    std::reverse_copy(level.begin(), level.end(), turned.begin());
    return turned;
}

std::vector<LevelFinding> checkLevels(const LevelSet &levels)
{
    std::vector<LevelFinding> findings;
    // Each level seen so far by the least of its four forms: two levels are
    // one up to mirrors and turns exactly when those are equal.
    std::unordered_map<LevelCodes, int, HashCodes> firstOfForm;
    firstOfForm.reserve(static_cast<std::size_t>(levels.LevelCount()));
    for (int level = 1; level <= levels.LevelCount(); ++level) {
        const LevelCodes codes = levelCodes(levels.levelData(level));
        const std::size_t before = findings.size();
        checkOne(codes, level, findings);
        // The size is compared first because a level with nothing wrong adds no finding, and then
        // there is no element at this index.
        if (findings.size() > before && findings[before].kind == FindingKind::Empty)
            continue; // its emptiness says it all; the empty levels are not compared
        const std::array<LevelCodes, 4> forms = formsOf(codes);
        // Mirroring or turning any of the four forms gives one of the same four, so all relatives
        // of a level share this minimum.
        const LevelCodes &least = *std::min_element(forms.begin(), forms.end());
        // An existing entry is left as it is, so the number stored stays that of the earliest
        // level: if 2, 5 and 9 are alike, both 5 and 9 are reported as repeating 2.
        const auto [first, isNew] = firstOfForm.try_emplace(least, level);
        if (isNew)
            continue;
        const int other = first->second;
        // The key is the least form, not necessarily the level as it stands in the map, so the
        // codes are read again.
        const LevelCodes earlier = levelCodes(levels.levelData(other));
        // Each change is its own inverse: the level is `how` of the earlier
        // one exactly when the earlier one is `how` of it.
        const auto how = static_cast<std::size_t>(std::find(forms.begin(), forms.end(), earlier) - forms.begin());
        LevelFinding f;
        f.level = level;
        f.kind = FindingKind::Repeated;
        f.other = other;
        // The search cannot miss, since an equal least form puts the earlier level among these
        // four. Its index becomes the Likeness directly, so the enumerators and formsOf must keep
        // the same order. A symmetrical level matches more than once, and the first match is
        // taken.
        f.how = static_cast<Likeness>(how);
        f.message = likenessText(other, f.how);
        findings.push_back(std::move(f));
    }
    return findings;
}

std::string describeFinding(const LevelFinding &finding)
{
    return "уровень " + std::to_string(finding.level) + ": " + finding.message;
}

} // namespace varlush
