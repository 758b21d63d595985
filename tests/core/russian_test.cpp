/*
 * Checks countOf against a table of counts and the Russian text expected for each.
 */
#include "russian.h"

#include <gtest/gtest.h>

#include <string>

using namespace varlush;

TEST(Russian, CountsTakeTheirNounsForm)
{
    // Order matters: the forms taken after 1, after 2, and after 5.
    const NounForms rows{"ряд", "ряда", "рядов"};
    // Endings 11 to 14 outrank the last digit: 101 takes "ряд" but 111 "рядов"; the sign is
    // ignored, so -22 goes like 22.
    const struct {
        long long count;
        const char *text;
    } cases[] = {
        {0, "0 рядов"},     {1, "1 ряд"},      {2, "2 ряда"},        {4, "4 ряда"},    {5, "5 рядов"},
        {11, "11 рядов"},   {12, "12 рядов"},  {14, "14 рядов"},     {15, "15 рядов"}, {20, "20 рядов"},
        {21, "21 ряд"},     {22, "22 ряда"},   {25, "25 рядов"},     {101, "101 ряд"}, {111, "111 рядов"},
        {112, "112 рядов"}, {122, "122 ряда"}, {1000, "1000 рядов"}, {-1, "-1 ряд"},   {-12, "-12 рядов"},
        {-22, "-22 ряда"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(countOf(c.count, rows), c.text) << c.count;
}
