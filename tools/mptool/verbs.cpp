#include "verbs.h"

#include "cli.h"
#include "descriptor.h"
#include "errors.h"
#include "levellist.h"
#include "levelops.h"
#include "mapdiff.h"
#include "mapfile.h"
#include "maptext.h"
#include "printable.h"
#include "safefile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

using namespace varlush;

namespace mptool {

namespace {

bool standardOutputClosed = false;

// Whether `path` names a folder.
bool isFolderName(const std::string &path)
{
    Fd fd(openForReading(path));
    return fd.get() < 0 ? errno == EISDIR : isFolder(fd.get());
}

} // namespace

LevelSet Inputs::readMap(const std::string &argument)
{
    return concerning(inputName(argument), [&] {
        if (isStandardStream(argument)) {
            if (isFolder(STDIN_FILENO))
                throw Refused("это папка, а не карта");
            LevelSet levels = readMapFrom(STDIN_FILENO);
            add(identityOf(STDIN_FILENO), StandardInput);
            return levels;
        }
        LevelSet levels;
        try {
            levels = varlush::readMap(argument, streams_);
        } catch (const InOutError &e) {
            // The map format's "File access denied" stands for a folder too;
            // mptool says what it is.
            if (e.code() == InOutError::AccessDenied && isFolderName(argument))
                throw Refused("это папка, а не карта");
            throw;
        }
        // By the name, once read: what matters is what a write to the output
        // would destroy.
        add(identityOf(argument), "карта " + argument);
        return levels;
    });
}

void Inputs::add(const FileIdentity &file, std::string what)
{
    files_.emplace_back(file, std::move(what));
}

void Inputs::refuseAsOutput(const std::string &output) const
{
    if (isStandardStream(output) && standardOutputClosed)
        return; // nothing there to destroy; the write will say what is wrong
    const FileIdentity target = isStandardStream(output) ? identityOf(STDOUT_FILENO) : identityOf(output);
    for (const auto &[file, what] : files_)
        if (file.sameAs(target))
            throw Refused("это тот же файл, что и " + what, outputName(output));
}

void noteClosedStandardOutput()
{
    standardOutputClosed = !isOpenDescriptor(STDOUT_FILENO);
}

bool standardOutputWasClosed()
{
    return standardOutputClosed;
}

void refuseBinaryOnTerminal(const std::string &output, const char *what)
{
    const bool terminal =
        isStandardStream(output) ? !standardOutputClosed && isTerminal(STDOUT_FILENO) : namesTerminal(output);
    if (terminal)
        throw Refused(std::string(what) +
                          " — двоичный файл, на терминал она не выводится; направьте вывод в файл или в канал",
                      outputName(output));
}

void writeStandardOutput(std::string_view text)
{
    concerning(StandardOutput, [&] {
        if (standardOutputClosed)
            throw InOutError::fromErrno(EBADF);
        writeToDescriptor(reinterpret_cast<const unsigned char *>(text.data()), text.size(), STDOUT_FILENO);
        // Some file systems report a failed write only when the file is closed.
        if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
            throw InOutError::fromErrno(errno);
    });
}

namespace {

// How long a save waits for another program to let go of its file: as long
// as the editor waits, LockPatience. VARLUSH_TEST_LOCK_PATIENCE_MS, a hook for
// the tests alone, sets it in milliseconds.
std::chrono::milliseconds lockPatience()
{
    const char *value = std::getenv("VARLUSH_TEST_LOCK_PATIENCE_MS");
    if (!value || !*value)
        return LockPatience;
    char *end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    return *end == '\0' && ms >= 0 ? std::chrono::milliseconds(ms) : LockPatience;
}

// Writes a map to the file `output`, or to standard output for "-", as safely
// as the editor saves.
void writeMapTo(const LevelSet &levels, const std::string &output)
{
    concerning(outputName(output), [&] {
        if (!isStandardStream(output)) {
            SaveOptions options;
            options.patience = lockPatience();
            writeMap(levels, output, options);
            return;
        }
        const std::vector<unsigned char> bytes = encodeMap(levels);
        writeStandardOutput(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    });
}

// Opens the text form of a map, the file `argument` or standard input for
// "-", and remembers it among the inputs. Returns the descriptor to read.
int openText(const std::string &argument, Fd &file, Inputs &inputs)
{
    return concerning(inputName(argument), [&] {
        const bool standard = isStandardStream(argument);
        if (!standard) {
            file.reset(openForReading(argument));
            if (file.get() < 0) {
                const int err = errno;
                if (err == EISDIR)
                    throw Refused("это папка, а не текст");
                // A socket cannot be opened at all: said so, as for a map.
                if (namesSocket(argument))
                    throw Refused("это сокет, а не текст");
                throw InOutError::fromErrno(err, argument);
            }
        }
        const int text = standard ? STDIN_FILENO : file.get();
        if (isFolder(text))
            throw Refused("это папка, а не текст");
        inputs.add(identityOf(text), standard ? std::string(StandardInput) : "текст " + argument);
        return text;
    });
}

} // namespace

int info(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, false, 1, 1);
    Inputs inputs;
    const LevelSet levels = inputs.readMap(args.operands[0]);
    int outside = 0;
    for (int l = 1; l <= levels.LevelCount(); ++l)
        for (int i = 0; i < CellsPerLevel; ++i) {
            const Code c = levels.levelData(l)[i];
            if (c < 0 || c > MaxCodeWithPicture)
                ++outside;
        }
    inputs.refuseAsOutput("-");
    writeStandardOutput("levels " + std::to_string(levels.LevelCount()) + '\n' + "bytes " +
                        std::to_string(levels.LevelCount() * LevelBytes) + '\n' + "codes outside 0..4 " +
                        std::to_string(outside) + '\n');
    return 0;
}

int dump(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, false, 1, 1);
    Inputs inputs;
    const LevelSet levels = inputs.readMap(args.operands[0]);
    inputs.refuseAsOutput("-");
    writeStandardOutput(concerning(StandardOutput, [&] { return mapToText(levels); }));
    return 0;
}

int pack(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, false, 2, 2);
    const std::string &text = args.operands[0];
    const std::string &map = args.operands[1];
    refuseBinaryOnTerminal(map, "карта");
    Inputs inputs;
    Fd file;
    const int fd = openText(text, file, inputs);
    // Checked before the text is read: packing a text over itself would
    // replace the text with its map, and a text from a pipe is gone once read.
    inputs.refuseAsOutput(map);
    const LevelSet levels = concerning(inputName(text), [&] { return readMapText(fd); });
    writeMapTo(levels, map);
    return 0;
}

int pick(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, true, 2, 2, 1);
    std::vector<LevelRange> list;
    try {
        list = parseLevelList(args.operands[1]);
    } catch (const LevelListError &e) {
        throw UsageError(e.what()); // known wrong before any map is read
    }
    refuseBinaryOnTerminal(args.output, "карта");
    Inputs inputs;
    const LevelSet levels = inputs.readMap(args.operands[0]);
    std::vector<int> numbers;
    try {
        numbers = expandLevelList(list, levels.LevelCount());
    } catch (LevelListError &e) { // a level it lacks concerns the map...
        e.setSubject(inputName(args.operands[0]));
        throw;
    } catch (LevelCountError &e) { // ...too many levels, the map to be made
        e.setSubject(outputName(args.output));
        throw;
    }
    inputs.refuseAsOutput(args.output);
    writeMapTo(concerning(outputName(args.output), [&] { return pickLevels(levels, numbers); }), args.output);
    return 0;
}

int join(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, true, 1, static_cast<std::size_t>(-1));
    refuseStandardInputTwice(args.operands);
    refuseBinaryOnTerminal(args.output, "карта");
    Inputs inputs;
    std::vector<LevelSet> maps;
    maps.reserve(args.operands.size());
    for (const std::string &map : args.operands)
        maps.push_back(inputs.readMap(map));
    const LevelSet joined = concerning(outputName(args.output), [&] { return joinMaps(maps); });
    inputs.refuseAsOutput(args.output);
    writeMapTo(joined, args.output);
    return 0;
}

int diff(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, false, 2, 2);
    refuseStandardInputTwice(args.operands);
    Inputs inputs;
    const LevelSet before = inputs.readMap(args.operands[0]);
    const LevelSet after = inputs.readMap(args.operands[1]);
    const MapDifference difference = compareMaps(before, after);
    inputs.refuseAsOutput("-");
    writeStandardOutput(concerning(StandardOutput, [&] {
        return describeDifference(difference, inputName(args.operands[0]), inputName(args.operands[1]));
    }));
    return difference.none() ? 0 : 1;
}

int check(int argc, char **argv)
{
    const Arguments args = readArguments(argc, argv, false, 1, 1);
    Inputs inputs;
    const LevelSet levels = inputs.readMap(args.operands[0]);
    const std::vector<LevelFinding> findings = checkLevels(levels);
    inputs.refuseAsOutput("-");
    writeStandardOutput(concerning(StandardOutput, [&] {
        // Each line names the map, as a compiler's do, so that the lines of
        // many maps checked one after another can be told apart.
        const std::string name = printable(inputName(args.operands[0]));
        std::string text;
        for (const LevelFinding &finding : findings)
            text += name + ": " + describeFinding(finding) + '\n';
        return text;
    }));
    return findings.empty() ? 0 : 1;
}

} // namespace mptool
