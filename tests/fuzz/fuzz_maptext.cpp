// Any bytes as the text that `mptool pack` reads. Accepted text must give a
// map whose own text reads back to the same map, and that text is a fixed
// point; refused text must name a line of the input. The text read in pieces
// (as it comes from a pipe) must get the same answer as read whole.
#include "fuzz_check.h"
#include "mapfile.h"
#include "maptext.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace varlush;

namespace {

// The answer for a text: its map's bytes, or the line it is refused at.
struct Outcome {
    std::vector<unsigned char> map;
    long long refusedAt = 0;
    bool operator==(const Outcome &o) const { return map == o.map && refusedAt == o.refusedAt; }
};

// Feeds the text in pieces whose sizes cycle through 1..period.
Outcome readInPieces(std::string_view text, std::size_t period)
{
    MapTextParser parser;
    try {
        std::size_t piece = 1;
        while (!text.empty()) {
            const std::size_t n = std::min(piece, text.size());
            parser.feed(text.substr(0, n));
            text.remove_prefix(n);
            piece = piece % period + 1;
        }
        return {encodeMap(parser.finish()), 0};
    } catch (const MapTextError &e) {
        return {{}, e.line()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::size_t period = size > 0 ? data[0] % 16 + 1 : 1;
    const Outcome inPieces = readInPieces(text, period);
    LevelSet levels;
    try {
        levels = mapFromText(text);
    } catch (const MapTextError &e) {
        const long long lines = std::count(text.begin(), text.end(), '\n') + 1;
        FUZZ_REQUIRE(e.line() >= 1 && e.line() <= lines);
        FUZZ_REQUIRE(std::string(e.what()).rfind("строка " + std::to_string(e.line()) + ": ", 0) == 0);
        FUZZ_REQUIRE(inPieces == (Outcome{{}, e.line()}));
        return 0;
    }
    FUZZ_REQUIRE(levels.LevelCount() >= 1 && levels.LevelCount() <= MaxLevels);
    FUZZ_REQUIRE(levels.Level() >= 1 && levels.Level() <= levels.LevelCount());
    FUZZ_REQUIRE(inPieces == (Outcome{encodeMap(levels), 0}));

    const std::string canonical = mapToText(levels);
    const LevelSet again = mapFromText(canonical);
    FUZZ_REQUIRE(again.LevelCount() == levels.LevelCount());
    FUZZ_REQUIRE(encodeMap(again) == encodeMap(levels));
    FUZZ_REQUIRE(mapToText(again) == canonical);
    return 0;
}
