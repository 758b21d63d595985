#include "render_request.h"

#include "cli.h"
#include "printable.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mptool {

namespace {

bool parseNumber(const char *text, long least, long most, int &value)
{
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < least || parsed > most)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseLevel(const char *text, int &value)
{
    return parseNumber(text, 1, 1000000, value);
}

// Read before anything sets the locale from the environment: a scale is
// written with a point.
bool parseScale(const char *text, double &value)
{
    char *end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(parsed) || parsed < MinPictureScale || parsed > MaxPictureScale)
        return false;
    value = parsed;
    return true;
}

std::string quoted(const std::string &word)
{
    return "«" + varlush::printable(word) + "»";
}

} // namespace

RenderRequest readRenderRequest(int argc, char **argv)
{
    RenderRequest request;
    bool haveMap = false, haveOutput = false, haveLevel = false, haveScale = false, haveSize = false,
         onlyOperands = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool option = !onlyOperands && arg.size() > 1 && arg[0] == '-';
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!option) {
            if (arg.empty())
                throw UsageError("пустое имя файла");
            if (haveMap)
                throw UsageError("лишний аргумент " + quoted(arg));
            request.map = arg;
            haveMap = true;
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "-o") {
            if (haveOutput)
                throw UsageError("«-o» указан дважды");
            if (!value || *value == '\0')
                throw UsageError("после «-o» нужно имя файла (или «-» для стандартного вывода)");
            request.output = argv[++i];
            haveOutput = true;
        } else if (arg == "--level") {
            if (haveLevel)
                throw UsageError("«--level» указан дважды");
            haveLevel = true;
            if (!value || !parseLevel(value, request.level))
                throw UsageError("после «--level» нужен номер уровня: 1, 2, …");
            ++i;
        } else if (arg == "--scale") {
            if (haveScale)
                throw UsageError("«--scale» указан дважды");
            haveScale = true;
            if (!value || !parseScale(value, request.scale))
                throw UsageError("после «--scale» нужно число от 0.25 до 4");
            ++i;
        } else if (arg == "--size") {
            if (haveSize)
                throw UsageError("«--size» указан дважды");
            haveSize = true;
            if (!value || !parseNumber(value, MinPictureSize, MaxPictureSize, request.size))
                throw UsageError("после «--size» нужно число пикселей от 16 до 4096");
            ++i;
        } else {
            throw UsageError("неизвестный параметр " + quoted(arg));
        }
    }
    if (haveScale && haveSize)
        throw UsageError("«--scale» и «--size» вместе не указываются: размер задаёт что-то одно");
    if (!haveMap)
        throw UsageError("не хватает аргументов");
    if (!haveOutput)
        throw UsageError("не указано, куда записать результат: -o ФАЙЛ");
    return request;
}

std::string pictureExtension(const std::string &output)
{
    if (isStandardStream(output))
        return std::string();
    const std::size_t slash = output.find_last_of('/');
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A name that only begins with a dot (".png") is a hidden file without one.
    if (dot == std::string::npos || dot == 0)
        return std::string();
    return name.substr(dot + 1);
}

bool isPngName(const std::string &output)
{
    std::string extension = pictureExtension(output);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension.empty() || extension == "png";
}

} // namespace mptool
