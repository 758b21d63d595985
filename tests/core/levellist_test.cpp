// Level lists as users write them, and the maps picked and joined with them.
#include "levellist.h"

#include "maps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace varlush;

namespace {

// Follows a level list from text to finished map: parseLevelList turns the text into ranges,
// expandLevelList spells these out as level numbers for a map of a given size, pickLevels builds a
// map from such numbers, and joinMaps sets maps end to end. Refusals go through said(), which
// compares the whole message. Source maps come from numberedMap, whose codes show which level a
// cell came from. The tests share no state and can run in any order.
constexpr int ToLast = LevelRange::ToLastLevel;

// What a call throws, as the user would read it; "(no error)" when it returns.
template <typename F> std::string said(F &&f)
{
    // Only MapError is caught, so an exception of another family escapes and fails the test. The
    // text for a normal return matches no expected message, so input accepted by mistake fails
    // too.
    try {
        f();
    } catch (const MapError &e) {
        return e.what();
    }
    return "(no error)";
}

// Ranges as text, so that a failed comparison prints them readably: {{3, 3}, {1, 2}} gives
// "[3,3][1,2]".
std::string shown(const std::vector<LevelRange> &list)
{
    std::string text;
    for (const LevelRange &r : list)
        text += "[" + std::to_string(r.first) + "," + std::to_string(r.last) + "]";
    return text;
}

// The first code of each level, which numberedMap makes tell the levels apart.
std::vector<int> levelsOf(const LevelSet &map, Code base)
{
    std::vector<int> levels;
    // With base 7, the first cell of level 3 holds 7 + 300 + 1 = 308, and (308 - 7 - 1) / 100
    // gives 3 back. `base` must be the one the map was made with.
    for (int l = 1; l <= map.LevelCount(); ++l)
        levels.push_back((map.levelData(l)[0] - base - 1) / 100);
    return levels;
}

} // namespace

TEST(LevelList, ReadsWhatUsersWrite)
{
    struct Case {
        const char *text;
        std::vector<LevelRange> list;
    };
    // A single number is a range with equal ends, and "9-5" keeps its falling order. An open "4-"
    // keeps the ToLast mark, since the parser is not told how many levels the map has.
    const Case cases[] = {
        {"3,1,2", {{3, 3}, {1, 1}, {2, 2}}},
        {"5-9", {{5, 9}}},
        {"9-5", {{9, 5}}},
        {"4-", {{4, ToLast}}},
        {"1,1,1", {{1, 1}, {1, 1}, {1, 1}}},
        {" 3 , 1 - 2 ,\t7- ", {{3, 3}, {1, 2}, {7, ToLast}}},
        {"007,099", {{7, 7}, {99, 99}}},
        {"2-2", {{2, 2}}},
        {"1-99", {{1, 99}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown(parseLevelList(c.text)), shown(c.list)) << c.text;
}

TEST(LevelList, RefusesWhatNoMapHasWithAReason)
{
    struct Case {
        std::string text, message;
    };
    // The twenty-digit number does not fit in 64 bits and must still be refused as too large, not
    // wrap round to a valid level. The escape character has to come back spelt out as \x1b. The en
    // dash literal is split because a 3 straight after \x93 would be read as part of the hex
    // escape.
    const Case cases[] = {
        {"", "список уровней пуст"},
        {" \t", "список уровней пуст"},
        {"3,,1", "в списке уровней «3,,1» пропущен номер"},
        {"3,", "в списке уровней «3,» пропущен номер"},
        {",3", "в списке уровней «,3» пропущен номер"},
        {"0", "уровня 0 не бывает: уровни считаются с 1"},
        {"0-3", "уровня 0 не бывает: уровни считаются с 1"},
        {"100", "уровня «100» не бывает: в карте не больше 99 уровней"},
        {"1-100", "уровня «100» не бывает: в карте не больше 99 уровней"},
        {"99999999999999999999", "уровня «99999999999999999999» не бывает: в карте не больше 99 уровней"},
        {"x", "«x» — не номер уровня и не диапазон вроде 5-9"},
        {"-3", "«-3» — не номер уровня и не диапазон вроде 5-9"},
        {"+3", "«+3» — не номер уровня и не диапазон вроде 5-9"},
        {"1-2-3", "«1-2-3» — не номер уровня и не диапазон вроде 5-9"},
        {"3 4", "«3 4» — не номер уровня и не диапазон вроде 5-9"},
        {"1;2", "«1;2» — не номер уровня и не диапазон вроде 5-9"},
        {"1\xe2\x80\x93"
         "3",
         "«1–3» — не номер уровня и не диапазон вроде 5-9"}, // an en dash
        {"\x1b[2J", "«\\x1b[2J» — не номер уровня и не диапазон вроде 5-9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(said([&] { parseLevelList(c.text); }), c.message) << c.text;
}

TEST(LevelList, SpeltOutForAMap)
{
    struct Case {
        const char *text;
        int levelCount;
        std::vector<int> numbers;
    };
    // An open end takes the map's own count: "2,2,1-" for 2 levels is 2, 2, then 1 to 2. "6-" for
    // 6 levels is just level 6.
    const Case cases[] = {
        {"3,1,2", 3, {3, 1, 2}}, {"5-9", 9, {5, 6, 7, 8, 9}}, {"9-5", 9, {9, 8, 7, 6, 5}},        {"4-", 6, {4, 5, 6}},
        {"6-", 6, {6}},          {"2,2,1-", 2, {2, 2, 1, 2}}, {"3-1,1-3", 3, {3, 2, 1, 1, 2, 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expandLevelList(parseLevelList(c.text), c.levelCount), c.numbers) << c.text;
    EXPECT_EQ(expandLevelList(parseLevelList("1-"), 99).size(), 99u);
    EXPECT_EQ(expandLevelList(parseLevelList("99-1"), 99).front(), 99);
}

TEST(LevelList, LevelsTheMapLacksOrTooManyAreRefused)
{
    struct Case {
        const char *text;
        int levelCount;
        std::string message;
    };
    // "4-" for 3 levels must be refused, not read as the falling range 4 to 3. Totals are taken
    // after open ends are filled in: "1-,1-" for 60 levels is 60 + 60 = 120.
    const Case cases[] = {
        {"4", 3, "нет уровня 4 (уровней в карте: 3)"},
        {"1-4", 3, "нет уровня 4 (уровней в карте: 3)"},
        {"4-1", 3, "нет уровня 4 (уровней в карте: 3)"},
        {"4-", 3, "нет уровня 4 (уровней в карте: 3)"},
        {"1-99,1", 99, "уровней в карте было бы 100, а их может быть не больше 99"},
        {"1-,1-", 60, "уровней в карте было бы 120, а их может быть не больше 99"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(said([&] { expandLevelList(parseLevelList(c.text), c.levelCount); }), c.message) << c.text;
}

// A list that repeats itself without end is refused by its count, without
// spelling out the levels it stands for.
TEST(LevelList, RepeatsAreCountedNotSpeltOut)
{
    const std::vector<LevelRange> list(1000000, LevelRange{1, 99});
    // The clock starts once the list is built, so only expandLevelList is timed.
    const auto start = std::chrono::steady_clock::now();
    try {
        expandLevelList(list, 99);
        ADD_FAILURE() << "99 million levels accepted";
    } catch (const LevelCountError &e) {
        EXPECT_EQ(e.count(), 99000000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PickLevels, ReordersExtractsAndDuplicates)
{
    const LevelSet map = numberedMap(5, 7);
    struct Case {
        std::vector<int> numbers;
    };
    const Case cases[] = {{{3, 1, 2}}, {{5}}, {{2, 2, 2}}, {{5, 4, 3, 2, 1}}, {{1, 2, 3, 4, 5}}};
    for (const Case &c : cases) {
        const LevelSet picked = pickLevels(map, c.numbers);
        EXPECT_EQ(levelsOf(picked, 7), c.numbers);
        EXPECT_EQ(picked.Level(), 1);
        EXPECT_EQ(picked.MapFileName(), "");
        // Compares all the cells, where levelsOf looks at just the first of each level. For {3, 1,
        // 2}, level 1 of the result must equal level 3 of the source.
        for (std::size_t i = 0; i < c.numbers.size(); ++i)
            for (int cell = 1; cell <= CellsPerLevel; ++cell)
                EXPECT_EQ(picked.levelData(static_cast<int>(i) + 1)[cell - 1], map.levelData(c.numbers[i])[cell - 1]);
    }
    EXPECT_EQ(pickLevels(numberedMap(1, 0), std::vector<int>(99, 1)).LevelCount(), 99);
}

TEST(PickLevels, RefusesNoLevelsTooManyAndMissingOnes)
{
    const LevelSet map = numberedMap(3, 0);
    EXPECT_EQ(said([&] { pickLevels(map, {}); }), "в карте не осталось бы ни одного уровня, а нужен хотя бы один");
    EXPECT_EQ(said([&] { pickLevels(map, std::vector<int>(100, 1)); }),
              "уровней в карте было бы 100, а их может быть не больше 99");
    EXPECT_EQ(said([&] { pickLevels(map, {1, 4}); }), "нет уровня 4 (уровней в карте: 3)");
    // The numbers reach pickLevels without passing through the parser, so it has to refuse 0
    // itself.
    EXPECT_EQ(said([&] { pickLevels(map, {0}); }), "нет уровня 0 (уровней в карте: 3)");
}

TEST(JoinMaps, OneAfterAnother)
{
    // Codes in `a` run from 101 to 242 and in `b` from 1101 to 1342, so a level taken from the
    // wrong map cannot match.
    const LevelSet a = numberedMap(2, 0);
    const LevelSet b = numberedMap(3, 1000);
    const LevelSet joined = joinMaps({a, b, a});
    ASSERT_EQ(joined.LevelCount(), 7);
    EXPECT_EQ(joined.Level(), 1);
    // Source map and source level for each joined level: level 4 comes from from[3] and level[3],
    // which is level 2 of `b`.
    const LevelSet *from[] = {&a, &a, &b, &b, &b, &a, &a};
    const int level[] = {1, 2, 1, 2, 3, 1, 2};
    for (int l = 1; l <= 7; ++l)
        for (int cell = 0; cell < CellsPerLevel; ++cell)
            EXPECT_EQ(joined.levelData(l)[cell], from[l - 1]->levelData(level[l - 1])[cell]) << l;
    EXPECT_EQ(joinMaps({numberedMap(33, 0), numberedMap(33, 0), numberedMap(33, 0)}).LevelCount(), 99);
    EXPECT_EQ(joinMaps({a}), a);
}

TEST(JoinMaps, RefusesMoreThan99OrNone)
{
    EXPECT_EQ(said([] {
                  joinMaps({numberedMap(50, 0), numberedMap(50, 0)});
              }),
              "уровней в карте было бы 100, а их может быть не больше 99");
    EXPECT_EQ(said([] { joinMaps(std::vector<LevelSet>(1000, numberedMap(99, 0))); }),
              "уровней в карте было бы 99000, а их может быть не больше 99");
    EXPECT_EQ(said([] { joinMaps({}); }), "в карте не осталось бы ни одного уровня, а нужен хотя бы один");
}
