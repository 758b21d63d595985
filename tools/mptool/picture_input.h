// What `render` reads and checks before it draws anything, alike in the two
// drawing programs: mptool-render (Qt) and mptool-preview (previews without Qt).
#pragma once

#include "levelset.h"
#include "render_request.h"
#include "safefile.h"

#include <functional>
#include <string>

namespace mptool {

// Set (to "1") by mptool in the environment of the drawing program it runs
// in its place: the map may then be a stream (a FIFO, a pipe by name, a
// terminal), as for mptool's other commands. Run directly, as the map files'
// thumbnailer runs them for a file manager, the drawing programs open only
// a file and refuse anything else at once: a FIFO or a device would keep the
// file manager waiting for ever.
constexpr char StreamsVariable[] = "MPTOOL_READS_STREAMS";

// What the drawing program takes, as StreamsVariable says: streams (Allowed)
// when mptool runs it, else (Refused) only files, for the map and for the
// picture alike. Standard output ("-") is written whatever it is.
varlush::Streams pictureStreams();

// Refuses a picture for a terminal, reads the map (a stream only when
// StreamsVariable says so), refuses to draw it over itself, into a name that
// is no PNG, into anything but a file where streams are refused (a FIFO, a
// socket, a device, a folder, told at once, without waiting on a FIFO) or
// from a level it does not have, and returns it. Throws MapError, its
// subject what it concerns.
varlush::LevelSet readPictureMap(const RenderRequest &request);

// Writes the picture: runs `write` with the path to write to (the output's
// name, or /dev/stdout for "-"), naming its failures as the user named the
// output, then closes standard output when the picture went there, since some
// file systems report a failed write only then. Throws MapError; a
// NotAFileError of the writing (a FIFO put at the name meanwhile) says that
// the name is no picture's.
void writePictureOutput(const RenderRequest &request, const std::function<void(const std::string &path)> &write);

} // namespace mptool
