// mptool's commands that need nothing but the core: each reads its arguments
// (argv[2..]), does its work and returns the exit status. Every failure is
// thrown as a MapError; before each step the command sets `about` to the file
// or stream that a failure then concerns, for main to name.
#pragma once

#include "levelset.h"
#include "platform.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mptool {

int info(int argc, char **argv, std::string &about);
int dump(int argc, char **argv, std::string &about);
int pack(int argc, char **argv, std::string &about);
int pick(int argc, char **argv, std::string &about);
int join(int argc, char **argv, std::string &about);
// 0 when the maps are the same, 1 when they differ.
int diff(int argc, char **argv, std::string &about);

// The files a command has read, so that it never writes over one of them.
class Inputs {
public:
    // Reads the map file `argument`, or standard input for "-".
    varlush::LevelSet readMap(const std::string &argument, std::string &about);
    // Remembers a file read, as `what` (say "текст a.txt") for the refusal.
    void add(const FileIdentity &file, std::string what);
    // Throws Refused when `output` ("-" for standard output) is one of them.
    void refuseAsOutput(const std::string &output) const;

private:
    std::vector<std::pair<FileIdentity, std::string>> files_;
};

// To be called first thing: whether standard output was closed when mptool
// started. A file opened later may then get its descriptor, and must not be
// taken for standard output.
void noteClosedStandardOutput();

// Writes all of `text` to standard output and closes it: a full disk, a
// file-size limit or a closed output is a failure, never a quiet truncation.
void writeStandardOutput(std::string_view text, std::string &about);

} // namespace mptool
