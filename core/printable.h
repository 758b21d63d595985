// Text that came from outside (paths, words of a text, other programs'
// messages) made safe to show on a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varlush {

// `text` with every control character (C0, DEL and the C1 range U+0080 to
// U+009F) and every byte that is not part of well-formed UTF-8 written as
// \xNN, one escape per byte; everything else, Cyrillic included, unchanged.
// No input can then move the cursor, retitle the window or ring the bell.
std::string printable(std::string_view text);

// `word` made printable and put in the quotation marks of a Russian text:
// «word».
std::string quoted(std::string_view word);

// Writes all of `text` to `stream` and flushes it; false when the stream
// cannot take it (a full disk, a closed descriptor).
bool print(std::FILE *stream, std::string_view text);

} // namespace varlush
