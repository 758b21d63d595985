// What `render` reads and checks before it draws anything, alike in mptool
// (which draws previews itself) and in the drawing program, mptool-render.
#pragma once

#include "levelset.h"
#include "render_request.h"

#include <string>

namespace mptool {

// Refuses a picture for a terminal, reads the map, refuses to draw it over
// itself, into a name that is no PNG or from a level it does not have, and
// returns it. `outputOpen`: whether standard output was open when the program
// started (a descriptor opened since may have taken its number). Throws
// MapError, with `about` set to what it concerns.
varlush::LevelSet readPictureMap(const RenderRequest &request, bool outputOpen, std::string &about);

// Where the picture is written: the output's name, or /dev/stdout for "-".
std::string picturePath(const RenderRequest &request);
// Once the picture is written: closes standard output when it went there,
// since some file systems report a failed write only then. Throws InOutError.
void finishPicture(const RenderRequest &request);

} // namespace mptool
