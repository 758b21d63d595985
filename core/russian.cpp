/*
 * Chooses a Russian noun's form by the last two digits of a count.
 */
#include "russian.h"

namespace varlush {

const char *formFor(long long count, const NounForms &noun)
{
    // The remainder is taken before negating, since negating the smallest long long would
    // overflow.
    const long long n = count < 0 ? -(count % 100) : count % 100;
    if (n >= 11 && n <= 14)
        return noun.many;
    switch (n % 10) {
    case 1: return noun.one;
    case 2:
    case 3:
    case 4: return noun.few;
    default: return noun.many;
    }
}

std::string countOf(long long count, const NounForms &noun)
{
    return std::to_string(count) + ' ' + formFor(count, noun);
}

} // namespace varlush
