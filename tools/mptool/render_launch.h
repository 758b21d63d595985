// How mptool draws pictures without loading Qt itself: `render` is done by a
// program of its own, installed beside mptool's other files.
#pragma once

#include <string>

namespace mptool {

// Replaces this process with the drawing program, given mptool's arguments
// unchanged: its output, its messages and its exit status are mptool's.
// Returns only when it cannot be started, by throwing a MapError about the
// file `about` names then.
[[noreturn]] void runRenderer(char **argv, std::string &about);

} // namespace mptool
