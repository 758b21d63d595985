// What `render` reads and checks before it draws anything, alike in the two
// drawing programs: mptool-render (Qt) and mptool-preview (previews without Qt).
#pragma once

#include "levelset.h"
#include "render_request.h"

#include <functional>
#include <string>

namespace mptool {

// Refuses a picture for a terminal, reads the map, refuses to draw it over
// itself, into a name that is no PNG or from a level it does not have, and
// returns it. Throws MapError, its subject what it concerns.
varlush::LevelSet readPictureMap(const RenderRequest &request);

// Writes the picture: runs `write` with the path to write to (the output's
// name, or /dev/stdout for "-"), naming its failures as the user named the
// output, then closes standard output when the picture went there, since some
// file systems report a failed write only then. Throws MapError.
void writePictureOutput(const RenderRequest &request, const std::function<void(const std::string &path)> &write);

} // namespace mptool
