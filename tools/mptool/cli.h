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

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <utility>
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

// An option that takes a value ("-o FILE", "--level N"), for readOptions.
struct ValueOption {
    const char *name;
    // Takes the value that follows the option; false when it is wrong.
    std::function<bool(const char *value)> take;
    // What is said when the value is wrong or missing.
    const char *wrongValue;
};

// The output option every writing command has: "-o FILE", FILE not empty
// ("-" for standard output), into `output`.
ValueOption outputOption(std::string &output);

// Reads argv[2..], the words after the command: the options of `options`
// (each at most once, anywhere, with its value in the next word), "--"
// ending them, and the operands, returned in their order: every other word
// that does not begin with "-", and "-" itself. Throws UsageError for an
// option given twice, a value wrong or missing, an option not in `options`.
std::vector<std::string> readOptions(int argc, char **argv, const std::vector<ValueOption> &options);

// Refuses wrong operands, in this order: an output not given (when
// `output` is given, and empty), an empty file name among `operands` (but
// for the one at `listAt`, a list of levels, which says itself what is
// wrong with it), fewer than `least` of them, more than `most`. Throws
// UsageError.
constexpr std::size_t NoList = static_cast<std::size_t>(-1);
void checkOperands(const std::vector<std::string> &operands, std::size_t least, std::size_t most,
                   const std::string *output = nullptr, std::size_t listAt = NoList);

// The words after the command: the files and lists, and the output of -o.
struct Arguments {
    std::vector<std::string> operands;
    std::string output; // empty without -o
};

// Reads the words after a command that has no option but -o (when
// `takesOutput`, and then it must be given) and `least` to `most` operands,
// the one at `listAt` a list of levels. Throws UsageError.
Arguments readArguments(int argc, char **argv, bool takesOutput, std::size_t least, std::size_t most,
                        std::size_t listAt = NoList);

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

// What running out of memory is called.
extern const char OutOfMemory[];

// Runs `work`, whose failures concern `subject` (a file as the user named
// it, or what inputName or outputName call a stream) unless they say what
// they concern themselves. Running out of memory is such a failure too.
template <class Work> decltype(auto) concerning(const std::string &subject, Work &&work)
{
    try {
        return varlush::aboutFile(subject, std::forward<Work>(work));
    } catch (const std::bad_alloc &) {
        throw varlush::MapError(OutOfMemory, subject);
    }
}

// Every failure is thrown as a MapError and reported against the file (or
// stream) it concerns, its subject: "mptool: NAME: MESSAGE" on standard
// error, or "mptool: MESSAGE" when it concerns no file. Paths and messages
// may carry bytes of the user's files and arguments, so they reach the
// terminal only through printable(). Through stdio: mptool uses no
// <iostream>, whose streams alone take about a millisecond to set up at
// every start (bench/README.md).
void reportFailure(const varlush::MapError &failure);
// Wrong usage: "mptool: PROBLEM" (when there is one), the form of `command`
// and where to read more, on standard error.
void reportUsage(const std::string &command, const std::string &problem);

// Runs the work of `command` and returns its exit status: what the work
// returns, 2 after wrong usage (reported with the form of `command`), and
// `troubleStatus` after any other failure (reported against its subject).
int runReporting(const std::string &command, int troubleStatus, const std::function<int()> &work);

} // namespace mptool
