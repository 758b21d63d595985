// The editor's command line, read before any window system is touched, so
// that --help, --version and wrong usage are answered on any machine,
// with a display or without.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    bool help = false;          // -h, --help
    bool version = false;       // -v, --version
    bool setAccessWord = false; // --set-access-word
    // Words that are no options, in their order (after "--" every word is one).
    std::vector<std::string> operands;
    // The map to open once the access word is accepted: the one operand, if
    // any (as the bytes of its file name).
    std::string map;
    // The program's name and the options of Qt's with their values, in their
    // order: what QApplication is to be given. A map's name never goes there,
    // so that Qt cannot take one that looks like its option as that option.
    std::vector<std::string> qtArguments;
    // The files the style sheet options among them name (-stylesheet FILE,
    // --stylesheet FILE, -stylesheet=FILE), in their order.
    std::vector<std::string> styleSheets;
    // Wrong usage: what is wrong, for one line of standard error; empty when
    // the command line is right.
    std::string error;
};

// Reads argv. The options of Qt itself (-platform NAME, -style NAME,
// -session ID, -reverse, ...) are accepted and gathered in qtArguments, for
// QApplication to take them as it starts.
CommandLine parseCommandLine(int argc, const char *const argv[]);

std::string usageText();   // the forms of the command, for standard error
std::string helpText();    // --help
std::string versionText(); // --version

// Whether the window system Qt would start on has a display to show windows
// on, told before QApplication is made (which otherwise aborts with a message
// about reinstalling the program): the platform is the one -platform among
// `qtArguments` names (the last), or else `qpaPlatform` (QT_QPA_PLATFORM, a
// list to try in turn), or else X11 or Wayland. X11 needs `display` (DISPLAY)
// or -display, Wayland `waylandDisplay` (WAYLAND_DISPLAY); the other
// platforms (offscreen, vnc, eglfs, ...) need neither. An empty answer when
// there is one, else the one line that says there is none. Always empty on
// Windows and macOS, which always have one.
std::string missingDisplay(const std::vector<std::string> &qtArguments, const char *qpaPlatform, const char *display,
                           const char *waylandDisplay);

// The one line that says Qt could not connect to the display it was to start
// on, naming that display for each platform Qt would try (as missingDisplay
// reads them): for X11 the value of -display (the last, as spelt) or else
// DISPLAY, for Wayland WAYLAND_DISPLAY; nothing in brackets when none is
// named.
std::string unreachableDisplay(const std::vector<std::string> &qtArguments, const char *qpaPlatform,
                               const char *display, const char *waylandDisplay);

// The largest style sheet Qt is let read (-stylesheet FILE).
constexpr unsigned long long MaxStyleSheetBytes = 1024 * 1024;

// The one line that refuses the first of `styleSheets` that is not a regular
// file Qt can read, of at most MaxStyleSheetBytes; else an empty string.
std::string styleSheetRefusal(const std::vector<std::string> &styleSheets);

// Answers --help and --version on standard output (exit status 0, or 1 when
// standard output cannot take the text) and wrong usage on standard error
// (status 2), a style sheet Qt cannot be given (styleSheetRefusal) included.
// Nothing when the program is to go on.
std::optional<int> answerAtOnce(const CommandLine &commandLine);
