// Any bytes as the text that `mptool pack` reads. Accepted text must give a
// map whose own text reads back to the same map, and that text is a fixed
// point; refused text must name a line of the input.
#include "fuzz_check.h"
#include "mapfile.h"
#include "maptext.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace varlush;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    LevelSet levels;
    try {
        levels = mapFromText(text);
    } catch (const MapTextError &e) {
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_REQUIRE(e.line() >= 1 && e.line() <= lines);
        FUZZ_REQUIRE(std::string(e.what()).rfind("строка " + std::to_string(e.line()) + ": ", 0) == 0);
        return 0;
    }
    FUZZ_REQUIRE(levels.LevelCount() >= 1 && levels.LevelCount() <= MaxLevels);
    FUZZ_REQUIRE(levels.Level() >= 1 && levels.Level() <= levels.LevelCount());

    const std::string canonical = mapToText(levels);
    const LevelSet again = mapFromText(canonical);
    FUZZ_REQUIRE(again.LevelCount() == levels.LevelCount());
    FUZZ_REQUIRE(encodeMap(again) == encodeMap(levels));
    FUZZ_REQUIRE(mapToText(again) == canonical);
    return 0;
}
