// mptool's command line: its forms, help and version, how wrong usage is
// told, and the conventions every command shares.
//
// - A file argument of "-" is standard input where a file is read and
//   standard output where one is written; a file of that name is "./-".
// - "--" ends the options: every word after it is a file or a list.
// - Messages are Russian, like the rest of the program's own texts; the
//   input-output errors keep the map format's messages ("File not found").
#pragma once

#include "errors.h"

#include <optional>
#include <string>
#include <vector>

namespace mptool {

// Wrong arguments: "mptool: PROBLEM" (when there is one), the form of the
// command, exit status 2.
class UsageError : public varlush::MapError {
public:
    explicit UsageError(const std::string &problem = std::string()) : MapError(problem) {}
};

// Something mptool itself refuses to do.
class Refused : public varlush::MapError {
public:
    using MapError::MapError;
};

// What standard input and output are called in messages.
extern const char StandardInput[];
extern const char StandardOutput[];

inline bool isStandardStream(const std::string &argument)
{
    return argument == "-";
}

// How a file argument is named in messages: as written, or the stream "-" stands for.
std::string inputName(const std::string &argument);
std::string outputName(const std::string &argument);

// The words after the command: the files and lists, and the output of -o.
struct Arguments {
    std::vector<std::string> operands;
    std::string output; // empty without -o
};

// Reads argv[2..]: `-o FILE` (once, anywhere) when `takesOutput`, "--", and
// operands, of which there must be `least` to `most`. Throws UsageError.
Arguments readArguments(int argc, char **argv, bool takesOutput, std::size_t least, std::size_t most);

// Refuses standard input among `inputs` more than once: it can be read only
// once. Throws UsageError.
void refuseStandardInputTwice(const std::vector<std::string> &inputs);

// Whether the arguments ask for help (--help or -h) before any "--".
bool asksForHelp(int argc, char **argv);

// The forms of the commands, each a line "mptool COMMAND ...".
std::string usageText();
// The form of one command, or every form for a command mptool does not have.
std::string usageOf(const std::string &command);
std::string helpText();
std::string versionText();

// Every failure is thrown as a MapError and reported against the file (or
// stream) it concerns, `about`: "mptool: NAME: MESSAGE" on standard error.
// Paths and messages may carry bytes of the user's files and arguments, so
// they reach the terminal only through printable(). Through stdio: mptool
// uses no <iostream>, whose streams alone take about a millisecond to set up
// at every start (bench/README.md).
void reportFailure(const std::string &about, const std::string &message);
// Wrong usage: "mptool: PROBLEM" (when there is one), the form of `command`
// and where to read more, on standard error.
void reportUsage(const std::string &command, const std::string &problem);

} // namespace mptool
