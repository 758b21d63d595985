/*
 * Turns the arguments of `render` into a RenderRequest and tells a picture's format from its
 * output name. Each option row hands its text to a parser, which writes into the request only when
 * the whole text is a number in range. The checks that need several arguments together come after
 * all options are read, and isPngName builds on pictureExtension.
 */
#include "render_request.h"

#include "cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace mptool {

namespace {

bool parseNumber(const char *text, long least, long most, int &value)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < least || parsed > most)
        return false;
    // The cast loses nothing as long as the callers' limits fit an int.
    value = static_cast<int>(parsed);
    return true;
}

bool parseLevel(const char *text, int &value)
{
    // 0 is refused because it stands for the contact sheet; the map's own level count is not known
    // here.
    return parseNumber(text, 1, 1000000, value);
}

// Read before anything sets the locale from the environment: a scale is
// written with a point.
bool parseScale(const char *text, double &value)
{
    char *end = nullptr;
    const double parsed = std::strtod(text, &end);
    // NaN would pass both range comparisons, so isfinite has to stop it.
    if (end == text || *end != '\0' || !std::isfinite(parsed) || parsed < MinPictureScale || parsed > MaxPictureScale)
        return false;
    value = parsed;
    return true;
}

} // namespace

RenderRequest readRenderRequest(int argc, char **argv)
{
    RenderRequest request;
    bool haveScale = false;
    // One row for each option; a new option is a new row.
    const std::vector<ValueOption> options = {
        outputOption(request.output),
        {"--level", [&](const char *value) { return parseLevel(value, request.level); },
         "после «--level» нужен номер уровня: 1, 2, …"},
        {"--scale", [&](const char *value) { return haveScale = parseScale(value, request.scale); },
         "после «--scale» нужно число от 0.25 до 4"},
        {"--size", [&](const char *value) { return parseNumber(value, MinPictureSize, MaxPictureSize, request.size); },
         "после «--size» нужно число пикселей от 16 до 4096"},
    };
    const std::vector<std::string> operands = readOptions(argc, argv, options);
    // The size is at least 16 once given, so it marks itself; the scale starts at 1.0 and needs
    // haveScale.
    if (haveScale && request.size > 0)
        throw UsageError("«--scale» и «--size» вместе не указываются: размер задаёт что-то одно");
    checkOperands(operands, 1, 1, &request.output);
    request.map = operands[0];
    return request;
}

std::string pictureExtension(const std::string &output)
{
    if (isStandardStream(output))
        return std::string();
    // The folder part goes first: "a.b/pic" has no extension, not "b/pic".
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
