#include "printable.h"

#include <gtest/gtest.h>

#include <string>

using namespace varlush;

TEST(Printable, EscapesControlsAndBrokenUtf8)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\x1b[2J\x1b]0;title\a", "\\x1b[2J\\x1b]0;title\\x07"}, // C0: escape sequences, bell
        {std::string("a\0b\n\r\t", 6), "a\\x00b\\x0a\\x0d\\x09"},
        {"x\x7fy", "x\\x7fy"}, // DEL
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},                             // C1 CSI (U+009B)
        {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"}, // the ends of C1
        {"\x9b"
         "2J",
         "\\x9b2J"},       // CSI as a lone byte
        {"\xd0", "\\xd0"}, // a sequence cut short
        {"\xd0\xd0\xb0", "\\xd0\xd0\xb0"},
        {"\xc0\x80", "\\xc0\\x80"},                   // overlong NUL
        {"\xe0\x80\x80", "\\xe0\\x80\\x80"},          // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // beyond U+10FFFF
        {"\xff", "\\xff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printable(c.in), c.out) << c.out;
}

TEST(Printable, KeepsPrintableTextAsItIs)
{
    const std::string texts[] = {
        "",
        "plain ASCII: ~!@#$%^&*()_+ \\x1b stays",
        "Редактор карт для Варлуша",         // two-byte sequences with continuation bytes 80..9F
        "\xc2\xa0\xc2\xbf",                  // U+00A0, U+00BF: just past C1
        "\xe2\x80\x94 \xef\xbb\xbf",         // three bytes
        "\xf0\x9f\x97\xba \xf4\x8f\xbf\xbf", // four bytes, up to U+10FFFF
    };
    for (const std::string &text : texts)
        EXPECT_EQ(printable(text), text);
}
