// Any bytes as a map file. A file the reader accepts must come back from the
// writer byte for byte (up to the last whole level); a refused one must be
// refused for its size, with the matching message. The bytes are read both
// from memory and through a real file, and the two must agree.
#include "files.h"
#include "fuzz_check.h"
#include "mapfile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace varlush;

namespace {

// A scratch folder for the files the target writes, made once.
const std::string &scratch()
{
    static const std::string folder = [] {
        const char *base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/varlush-fuzz-XXXXXX";
        FUZZ_REQUIRE(::mkdtemp(&pattern[0]) != nullptr);
        return pattern;
    }();
    return folder;
}

// The input as a file on disk, for the reader's own path through open/fstat/read.
std::string asFile(const uint8_t *data, size_t size)
{
    const std::string path = scratch() + "/in.mp";
    FUZZ_REQUIRE(writeBytes(path, std::string(reinterpret_cast<const char *>(data), size)));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = asFile(data, size);
    bool fromMemoryOk = false, fromFileOk = false;
    LevelSet fromMemory, fromFile;
    std::string memoryError, fileError;
    try {
        fromMemory = decodeMap(data, size);
        fromMemoryOk = true;
    } catch (const MapFormatError &e) {
        memoryError = e.what();
    }
    try {
        fromFile = readMap(path);
        fromFileOk = true;
    } catch (const MapFormatError &e) {
        fileError = e.what();
    }
    FUZZ_REQUIRE(fromMemoryOk == fromFileOk);
    FUZZ_REQUIRE(memoryError == fileError);

    if (!fromMemoryOk) {
        FUZZ_REQUIRE(size < LevelBytes || size >= std::size_t(MaxLevels + 1) * LevelBytes);
        const auto reason =
            size < LevelBytes ? MapFormatError::Reason::TooShort : MapFormatError::Reason::TooManyLevels;
        FUZZ_REQUIRE(memoryError == MapFormatError(reason).what());
        return 0;
    }

    const std::size_t kept = size / LevelBytes * LevelBytes;
    FUZZ_REQUIRE(fromMemory.LevelCount() == static_cast<int>(size / LevelBytes));
    FUZZ_REQUIRE(fromMemory.Level() == 1);
    FUZZ_REQUIRE(fromFile.MapFileName() == path);
    FUZZ_REQUIRE(encodeMap(fromFile) == encodeMap(fromMemory));

    const std::vector<unsigned char> encoded = encodeMap(fromMemory);
    FUZZ_REQUIRE(encoded.size() == kept);
    FUZZ_REQUIRE(std::memcmp(encoded.data(), data, kept) == 0);

    // Through the writer to a file, and back.
    const std::string out = scratch() + "/out.mp";
    writeMap(fromFile, out);
    const std::string written = readBytes(out);
    FUZZ_REQUIRE(written.size() == kept);
    FUZZ_REQUIRE(std::memcmp(written.data(), data, kept) == 0);
    return 0;
}
