// The floor for `mptool dump`: the least a C++ program can do to print a map's
// codes. It reads the whole file in one read, turns each little-endian 32-bit
// code into decimal, seven to a line as the cells of a row, the way
// `od -An -v -td4 -w28` prints them, and writes the text in one write.
//   build/bench/dump_floor MAP
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    static unsigned char bytes[100 * 168];
    const ssize_t size = fd < 0 ? -1 : ::read(fd, bytes, sizeof bytes);
    if (size < 0)
        return 1;
    static char text[sizeof bytes / 4 * 13];
    char *out = text;
    for (ssize_t i = 0; i + 4 <= size; i += 4) {
        const auto code =
            static_cast<std::int32_t>(std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 |
                                      std::uint32_t(bytes[i + 2]) << 16 | std::uint32_t(bytes[i + 3]) << 24);
        out = std::to_chars(out, text + sizeof text, code).ptr;
        *out++ = (i / 4) % 7 == 6 ? '\n' : ' ';
    }
    return ::write(STDOUT_FILENO, text, static_cast<std::size_t>(out - text)) == out - text ? 0 : 1;
}
