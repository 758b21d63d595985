// The arguments of `mptool render`, read alike by mptool, which checks them
// before it starts the drawing program, and by that program (mptool-render),
// which is given them unchanged.
#pragma once

#include <string>

namespace mptool {

// Scales larger than this would make a 99-level sheet of more than half a gigabyte.
constexpr double MinPictureScale = 0.25;
constexpr double MaxPictureScale = 4.0;
// --size: from a small icon to a picture of a level at about scale 12.
constexpr int MinPictureSize = 16;
constexpr int MaxPictureSize = 4096;

struct RenderRequest {
    std::string map;    // "-": standard input
    std::string output; // a PNG file, replaced only once the whole picture is written; "-": standard output
    int level = 0;      // 1 .. LevelCount, or 0 for a contact sheet of every level
    double scale = 1.0; // MinPictureScale .. MaxPictureScale
    int size = 0;       // MinPictureSize .. MaxPictureSize: the picture fitted into size x size, instead of `scale`
};

// The largest preview of a level: as large as its cells drawn at build time
// (drawing/preview.h).
constexpr int MaxPreviewSize = 1120;
// Whether the request is for a preview: a level, fitted into at most that.
inline bool isPreview(const RenderRequest &request)
{
    return request.level > 0 && request.size > 0 && request.size <= MaxPreviewSize;
}

// render MAP -o OUT [--level N] [--scale S | --size N], the options in any
// order after the command (argv[1]), "--" ending them. Throws UsageError.
RenderRequest readRenderRequest(int argc, char **argv);

// The extension of the picture's name, which says its format: empty for
// standard output and for names without one, which are PNG.
std::string pictureExtension(const std::string &output);
// Whether the picture is to be PNG: "png" in any case, or no extension.
bool isPngName(const std::string &output);

} // namespace mptool
