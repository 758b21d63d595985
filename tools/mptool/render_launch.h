// How mptool draws pictures without loading Qt itself: `render` is done by a
// program of its own, installed beside mptool's other files.
#pragma once

namespace mptool {

// Replaces this process with the drawing program, given mptool's arguments
// unchanged: its output, its messages and its exit status are mptool's.
// Returns only when it cannot be started, by throwing a MapError whose
// subject is the file that stands in the way.
[[noreturn]] void runRenderer(char **argv);

} // namespace mptool
