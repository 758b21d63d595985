#include "maptext.h"

#include <gtest/gtest.h>

#include <climits>

using namespace varlush;

TEST(MapText, DumpFormatAndRoundTrip)
{
    LevelSet s;
    s.addLevel();
    s.setMap(1, 1, 1, INT_MIN);
    s.setMap(7, 6, 2, 4);
    s.setMap(2, 1, 2, -1);
    const std::string text = mapToText(s);
    EXPECT_EQ(text.substr(0, 42), "level 1\n-2147483648 0 0 0 0 0 0\n0 0 0 0 0 ");
    EXPECT_NE(text.find("\n\nlevel 2\n0 -1 0 0 0 0 0\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "0 0 0 0 0 0 4\n");

    const LevelSet back = mapFromText(text);
    LevelSet expected = s;
    expected.previousLevel();
    EXPECT_EQ(back, expected);
}

TEST(MapText, AcceptsCommentsBlankLinesAndSigns)
{
    const LevelSet s = mapFromText("# a hand-made map\r\n\nlevel\n+1 2 3 4 0 1 2\n" + std::string(5, ' ') +
                                   "0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n\t0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n"
                                   "2147483647 0 0 0 0 0 0");
    EXPECT_EQ(s.LevelCount(), 1);
    EXPECT_EQ(s.Map(1, 1, 1), 1);
    EXPECT_EQ(s.Map(1, 6, 1), INT_MAX);
}

TEST(MapText, RefusalsNameTheLine)
{
    const std::string row = "0 0 0 0 0 0 0\n";
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += row;
    std::string tooMany;
    for (int i = 0; i < 100; ++i)
        tooMany += "level\n" + six;
    struct Case { std::string text; int line; };
    const Case cases[] = {
        {"", 1},
        {"# nothing\n", 2},
        {row, 1},                                              // a row before any level
        {"level 1\n0 0 0 0 0 0\n", 2},                          // six codes
        {"level 1\n0 0 0 0 0 0 0 0\n", 2},                      // eight codes
        {"level 1\n0 0 x 0 0 0 0\n", 2},                        // not a number
        {"level 1\n0 0 0 0 0 0 2147483648\n", 2},               // beyond 32 bits
        {"level 1\n0 0 0 0 0 0 -2147483649\n", 2},
        {"level 1\n0 0 0 0 0 0 1.5\n", 2},
        {"level 1\n" + row + row + "level 2\n" + six, 4},        // short level
        {"level 1\n" + six + row, 8},                           // seventh row
        {"level 1\n" + six + "level 2\n" + row, 10},            // short last level
        {"level one\n" + six, 1},
        {tooMany, 99 * 7 + 1},
    };
    for (const Case &c : cases) {
        try {
            mapFromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 60);
        } catch (const MapTextError &e) {
            EXPECT_EQ(e.line(), c.line) << c.text.substr(0, 60) << " -> " << e.what();
        }
    }
}
