// The standard streams of the commands that answer on the command line
// (--help, --version, wrong usage, --set-access-word).
//
// On Windows the editor is a program of the graphical subsystem, which
// Windows starts without a console: these attach to the console of the
// program that started it (cmd, PowerShell) when its streams have no handles
// of their own, write text to a console as UTF-16 whatever its code page is,
// and read the access word from a console without showing it. On POSIX
// systems text is written as the bytes it is (Console_posix.cpp).
#pragma once

#include <QByteArray>

#include <cstdio>
#include <string_view>

// Writes the UTF-8 `text` whole to `stream` (stdout or stderr) and flushes
// it; false (errno set) when it cannot.
bool writeStandard(std::FILE *stream, std::string_view text);

#ifdef _WIN32
namespace console {

// Where the access word comes from: typed on a console, a pipe or a file, or
// nowhere (started from Explorer: no console, no standard input).
enum class Input { Typed, Stream, None };

// Attaches to the parent's console when standard input has no handle, and
// says what standard input is then.
Input wordInput();

enum class Read { Line, TooLong, Error };

// Reads one line of at most `limit` UTF-8 bytes without its end, as UTF-8:
// from a console as UTF-16 (ReadConsoleW) with echo off, after the prompt
// `prompt`, its mode given back afterwards however the program ends (Ctrl+C
// included); from a pipe or file as bytes, which are UTF-8 when they are
// valid UTF-8 and else in the console's input code page (GetConsoleCP: 866
// on a Russian console; without a console, the OEM code page).
Read readWord(Input input, std::string_view prompt, QByteArray *line, qsizetype limit);

} // namespace console
#endif
