// How mptool draws pictures without loading Qt itself: `render` is done by a
// program of its own, installed beside mptool's other files.
#pragma once

namespace mptool {

// The drawing programs: mptool-render draws every picture with Qt;
// mptool-preview draws previews of a level (--size, up to 1120 pixels)
// without Qt, as fast as file managers want them (drawing/preview.h).
enum class Renderer { Pictures, Previews };

// Replaces this process with that drawing program, given mptool's arguments
// unchanged: its output, its messages and its exit status are mptool's.
// Returns only when it cannot be started, by throwing a MapError whose
// subject is the file that stands in the way.
[[noreturn]] void runRenderer(Renderer renderer, char **argv);

} // namespace mptool
