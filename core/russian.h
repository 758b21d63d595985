// Russian words that change with a count: "1 ряд", "2 ряда", "5 рядов".
#pragma once

#include <string>

namespace varlush {

// The three forms of a noun after a number, as Russian has them: after 1
// ("ряд"), after 2 to 4 ("ряда"), and after 5 to 20 and 0 ("рядов"). The last
// two digits decide: 11 to 14 take the third form, 21 the first, 22 the second.
struct NounForms {
    const char *one;
    const char *few;
    const char *many;
};

// The form of `noun` that follows `count` (its magnitude, for a negative one).
const char *formFor(long long count, const NounForms &noun);

// The count and its noun: countOf(5, {"ряд", "ряда", "рядов"}) is "5 рядов".
std::string countOf(long long count, const NounForms &noun);

} // namespace varlush
