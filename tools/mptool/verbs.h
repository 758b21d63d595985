// mptool's commands that need nothing but the core: each reads its arguments
// (argv[2..]), does its work and returns the exit status. Every failure is
// thrown as a MapError whose subject is the file or stream it concerns, named
// as the user named it (inputName, outputName), for main to report.
#pragma once

#include "levelset.h"
#include "mapfile.h"
#include "platform.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mptool {

int info(int argc, char **argv);
int dump(int argc, char **argv);
int pack(int argc, char **argv);
int pick(int argc, char **argv);
int join(int argc, char **argv);
// 0 when the maps are the same, 1 when they differ.
int diff(int argc, char **argv);
// 0 when nothing is wrong with the map's levels, 1 when something is.
int check(int argc, char **argv);

// The files a command has read, so that it never writes over one of them.
class Inputs {
public:
    // Maps named by a file name are read as readMap reads them with
    // `streams`: Refused takes nothing but a file (standard input, "-", is
    // read whatever it is).
    explicit Inputs(varlush::Streams streams = varlush::Streams::Allowed) : streams_(streams) {}
    // Reads the map file `argument`, or standard input for "-".
    varlush::LevelSet readMap(const std::string &argument);
    // Remembers a file read, as `what` (say "текст a.txt") for the refusal.
    void add(const FileIdentity &file, std::string what);
    // Throws Refused when `output` ("-" for standard output) is one of them.
    void refuseAsOutput(const std::string &output) const;

private:
    varlush::Streams streams_;
    std::vector<std::pair<FileIdentity, std::string>> files_;
};

// To be called first thing: whether standard output was closed when mptool
// started. A file opened later may then get its descriptor, and must not be
// taken for standard output.
void noteClosedStandardOutput();
// What noteClosedStandardOutput found.
bool standardOutputWasClosed();

// Refuses to write a map or a picture (`what`, in a sentence of the refusal)
// to `output` when that is a terminal: standard output for "-", or a name
// that leads to one (/dev/tty, /dev/stdout, /proc/self/fd/1), as gzip does
// with what it packs: the bytes would only garble it. To be checked before
// anything is read (from that terminal, say).
void refuseBinaryOnTerminal(const std::string &output, const char *what);

// Writes all of `text` to standard output and closes it: a full disk, a
// file-size limit or a closed output is a failure, never a quiet truncation.
void writeStandardOutput(std::string_view text);

} // namespace mptool
