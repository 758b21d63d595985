/*
 * Turns a map into text and text back into a map. Reading goes through MapTextParser whether the
 * text lies in memory or comes from a descriptor: feed hands bytes to take, which gathers a line's
 * words, endLine checks each finished line and stores its codes in levels_, and finish copies out
 * the levels begun. The state lives in the parser between calls, so a piece may end in the middle
 * of a line or a word. finish comes once, after the last feed.
 */
#include "maptext.h"

#include "descriptor.h"
#include "printable.h"
#include "russian.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace varlush {

std::string mapToText(const LevelSet &levels)
{
    std::string out;
    // Only a first guess that saves regrowing: a level of one-digit codes takes about 92 bytes,
    // and longer codes just make the string grow.
    out.reserve(static_cast<std::size_t>(levels.LevelCount()) * 200);
    for (int l = 1; l <= levels.LevelCount(); ++l) {
        if (l > 1)
            out += '\n';
        out += "level " + std::to_string(l) + '\n';
        for (int row = 1; row <= Rows; ++row) {
            for (int column = 1; column <= Columns; ++column) {
                if (column > 1)
                    out += ' ';
                out += std::to_string(levels.Map(column, row, l));
            }
            out += '\n';
        }
    }
    return out;
}

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The words of a line as the parser keeps it: one space apart, none around.
std::vector<std::string_view> words(std::string_view line)
{
    // The views point into the caller's line, so they hold only until that line is changed.
    std::vector<std::string_view> result;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        result.push_back(line.substr(0, space));
        // The last word has no space after it; npos + 1 would wrap to 0, remove nothing and loop
        // for ever.
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return result;
}

bool parseCode(std::string_view word, Code &out)
{
    // std::from_chars takes no plus sign, which hand-written maps may have.
    if (!word.empty() && word[0] == '+') {
        word.remove_prefix(1);
        // Without this check "+-5" would pass as -5, since from_chars does take a minus.
        if (word.empty() || word[0] == '-')
            return false;
    }
    const char *end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, out);
    // from_chars stops without an error at the first character that is no digit, so "12x" is
    // caught only by `stop`; a number beyond 32 bits is caught by `error`.
    return error == std::errc() && stop == end;
}

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t byteOrderMarkSize = sizeof byteOrderMark - 1;

} // namespace

MapTextParser::MapTextParser()
{
    line_.reserve(MaxLineBytes + 1);
}

void MapTextParser::feed(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (comment_) { // nothing in a comment matters but where it ends
            const std::size_t end = bytes.find('\n', i);
            // comment_ stays set, so the next piece goes on skipping.
            if (end == std::string_view::npos)
                return;
            i = end;
        }
        take(bytes[i]);
    }
}

// Byte by byte rather than with std::getline: a line is kept only as far as
// it can still be a row or a level line, so no line can take more memory
// than that, however long it runs.
void MapTextParser::take(char c)
{
    if (atStart_) {
        if (c == byteOrderMark[bomMatched_]) {
            if (++bomMatched_ == byteOrderMarkSize)
                atStart_ = false;
            return;
        }
        // Cleared before the bytes are replayed, or the nested take would match them as a mark
        // again. Afterwards `c` itself is handled below as ordinary text.
        atStart_ = false;
        for (std::size_t i = 0; i < bomMatched_; ++i) // no mark after all: those bytes are text
            take(byteOrderMark[i]);
    }
    if (c == '\n') {
        endLine();
        line_.clear();
        spaceBefore_ = false;
        comment_ = false;
        ++lineNumber_;
        return;
    }
    if (comment_)
        return;
    if (isSpace(c)) {
        // The blank is only remembered here and written when another word follows, so leading and
        // trailing blanks leave no trace and a run of them becomes one space.
        spaceBefore_ = !line_.empty();
        return;
    }
    // A '#' after the first word is part of the text, not a comment.
    if (line_.empty() && c == '#') {
        comment_ = true;
        return;
    }
    if (spaceBefore_) {
        line_ += ' ';
        spaceBefore_ = false;
    }
    line_ += c;
    if (line_.size() > MaxLineBytes)
        throw MapTextError(lineNumber_,
                           "слишком длинная для ряда или «level N» (больше " + std::to_string(MaxLineBytes) + " байт)");
}

void MapTextParser::checkLevelComplete(long long atLine) const
{
    if (count_ > 0 && rows_ != Rows)
        throw MapTextError(atLine, "в уровне " + std::to_string(count_) + " (начат в строке " +
                                       std::to_string(levelLine_) + ") " + countOf(rows_, {"ряд", "ряда", "рядов"}) +
                                       " вместо 6");
}

void MapTextParser::endLine()
{
    const auto w = words(line_);
    if (w.empty())
        return;
    if (w[0] == "level") {
        checkLevelComplete(lineNumber_);
        Code number = 0;
        // A bare "level" is accepted too. The number must be at least 1 but is not used further:
        // levels are numbered in the order they come.
        if (w.size() > 2 || (w.size() == 2 && (!parseCode(w[1], number) || number < 1)))
            throw MapTextError(lineNumber_, "ожидалось «level N»");
        if (count_ == MaxLevels)
            throw MapTextError(lineNumber_, "больше 99 уровней");
        ++count_;
        rows_ = 0;
        levelLine_ = lineNumber_;
        return;
    }
    if (count_ == 0)
        throw MapTextError(lineNumber_, "ряд до первой строки «level N»");
    // Tested before rows_ is raised, so the row given to setMap stays within 1 to 6.
    if (rows_ == Rows)
        throw MapTextError(lineNumber_, "в уровне " + std::to_string(count_) + " больше 6 рядов");
    if (w.size() != Columns)
        throw MapTextError(
            lineNumber_, "в ряду " + countOf(static_cast<long long>(w.size()), {"код", "кода", "кодов"}) + " вместо 7");
    ++rows_;
    for (int column = 1; column <= Columns; ++column) {
        const std::string_view word = w[static_cast<std::size_t>(column - 1)];
        Code code = 0;
        if (!parseCode(word, code))
            throw MapTextError(lineNumber_, "«" + printable(word) + "» не целое 32-битное число");
        levels_.setMap(column, rows_, count_, code);
    }
}

LevelSet MapTextParser::finish()
{
    if (atStart_) { // the whole text is a beginning of a byte-order mark: those bytes are text
        atStart_ = false;
        for (std::size_t i = 0; i < bomMatched_; ++i)
            take(byteOrderMark[i]);
    }
    // The last line may lack its newline; if it had one, line_ is empty and this does nothing.
    endLine();
    if (count_ == 0)
        throw MapTextError(lineNumber_, "нет ни одного уровня");
    checkLevelComplete(lineNumber_);
    LevelSet levels(count_);
    // Copied in one run from level 1 on, which relies on the levels lying one after another in
    // memory.
    std::copy_n(levels_.levelData(1), count_ * CellsPerLevel, levels.levelData(1));
    return levels;
}

LevelSet mapFromText(std::string_view text)
{
    MapTextParser parser;
    parser.feed(text);
    return parser.finish();
}

LevelSet readMapText(int fd)
{
    MapTextParser parser;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = retryInterrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
        // A read error throws here, so the levels gathered so far are dropped rather than returned
        // as a map.
        if (got < 0)
            throw InOutError::fromErrno(errno);
        if (got == 0)
            return parser.finish();
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

} // namespace varlush
