/*
 * Turns a recovery record into checksummed text and back, writes that text to disk, and moves a
 * recovery file out of the way. formatRecovery and parseRecovery mirror each other field by field,
 * so a change to one needs the same change in the other. Parsing checks the size and the checksum
 * first; then a single Reader walks the text from the front, its methods sharing one position, and
 * the first mismatch throws RecoveryError, so no partly filled record is returned.
 */
#include "recovery.h"

#include "recovery_platform.h"
#include "safefile.h"

#include <limits>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varlush {

namespace {

// Matched in full, newline included, so changing it makes records already on disk fail as Damaged.
const char magic[] = "varlush-recovery 1\n";

// FNV-1a, 64 bits: a record's checksum. It only has to catch a file cut short
// or changed by accident (a record is made by this program, in a folder only
// its user may write), which any checksum does; this one takes five lines,
// where the core would otherwise need a library for it.
std::uint64_t checksum(const char *data, std::size_t size)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and the
        // sum would differ between systems.
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

const char hexDigits[] = "0123456789abcdef";

// The checksum as 16 hex digits.
std::string hexOf(std::uint64_t value)
{
    std::string out(16, '0');
    // Filled from the last digit back, so leading zeros stay: 0x1f gives fourteen zeros and "1f".
    // parseRecovery relies on the fixed width.
    for (int i = 15; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = hexDigits[value & 15];
    return out;
}

// Two digits a byte ("A" becomes "41"), so a newline or space in a file name cannot break the
// record's lines.
std::string hex(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hexDigits[c >> 4];
        out += hexDigits[c & 15];
    }
    return out;
}

// Reads the record's text strictly: each field in its place, numbers in their
// ranges, one space between fields and a newline after each line. Anything
// else is damage.
class Reader {
public:
    // Only a reference is kept: the text must outlive the Reader.
    explicit Reader(const std::string &text) : text_(text) {}

    void literal(const char *word)
    {
        for (; *word; ++word, ++at_)
            if (at_ >= text_.size() || text_[at_] != *word)
                damaged();
    }

    // A decimal number in [low, high] (high >= 0): a minus sign only where
    // low < 0, no leading zeros, no "-0".
    std::int64_t number(std::int64_t low, std::int64_t high)
    {
        bool negative = false;
        if (low < 0 && at_ < text_.size() && text_[at_] == '-') {
            negative = true;
            ++at_;
        }
        const std::uint64_t magnitude = unsignedNumber();
        if (!negative) {
            // The upper bound is tested first, so the cast that follows it cannot overflow.
            if (magnitude > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(magnitude) < low)
                damaged();
            return static_cast<std::int64_t>(magnitude);
        }
        // The limit is -low, computed without negating the smallest 64-bit value: low = -128 gives
        // 127 + 1 = 128. The return below goes the same way round: 128 becomes -127 - 1.
        if (magnitude == 0 || magnitude > static_cast<std::uint64_t>(-(low + 1)) + 1)
            damaged();
        return -static_cast<std::int64_t>(magnitude - 1) - 1;
    }

    std::uint64_t unsignedNumber()
    {
        const std::size_t start = at_;
        std::uint64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const unsigned d = static_cast<unsigned>(text_[at_] - '0');
            // Tested before multiplying, as unsigned overflow would wrap silently. With value
            // 1844674407370955161, a next digit of 5 just fits and a 6 is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                damaged();
            value = value * 10 + d;
            ++at_;
        }
        // Refuses a field without digits, and "07", while a lone "0" passes.
        if (at_ == start || (at_ - start > 1 && text_[start] == '0'))
            damaged();
        return value;
    }

    // Stops before the newline, which the caller's next literal consumes. An empty field gives an
    // empty string; with an odd number of digits the newline lands in digit(), which refuses it,
    // as it does upper-case letters.
    std::string hexBytes(std::size_t most)
    {
        std::string out;
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (at_ + 1 >= text_.size() || out.size() >= most)
                damaged();
            out += static_cast<char>(digit(text_[at_]) << 4 | digit(text_[at_ + 1]));
            at_ += 2;
        }
        return out;
    }

    std::size_t at() const { return at_; }
    bool atEnd() const { return at_ == text_.size(); }

    [[noreturn]] static void damaged() { throw RecoveryError(RecoveryError::Reason::Damaged); }

private:
    static int digit(char c)
    {
        for (int i = 0; i < 16; ++i)
            if (hexDigits[i] == c)
                return i;
        damaged();
    }

    const std::string &text_;
    std::size_t at_ = 0;
};

std::string messageOf(RecoveryError::Reason reason)
{
    switch (reason) {
    case RecoveryError::Reason::Damaged: return "файл восстановления повреждён";
    case RecoveryError::Reason::TooLarge: return "файл восстановления слишком велик";
    case RecoveryError::Reason::NotAFile: return "на месте файла восстановления не обычный файл";
    case RecoveryError::Reason::Foreign: return "файл восстановления принадлежит другому пользователю";
    case RecoveryError::Reason::Unreadable: break;
    }
    return "файл восстановления не читается";
}

} // namespace

// The message comes from the parameter, since the base class is built before reason_ is set.
RecoveryError::RecoveryError(Reason reason) : MapError(messageOf(reason)), reason_(reason) {}

bool operator==(const RecoveryRecord &a, const RecoveryRecord &b)
{
    return a.map.codes == b.map.codes && a.map.level == b.map.level && a.map.mapFileName == b.map.mapFileName &&
           a.stamp == b.stamp && a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

std::string formatRecovery(const RecoveryRecord &record)
{
    const MapSnapshot &map = record.map;
    std::string out = magic;
    out.reserve(256 + map.codes.size() * 3 + map.mapFileName.size() * 2);
    out += "changed " + std::to_string(record.changedSeconds) + ' ' + std::to_string(record.changedNanoseconds) + '\n';
    out += "levels " + std::to_string(map.levelCount()) + '\n';
    out += "level " + std::to_string(map.level) + '\n';
    // The cut keeps the name within what hexBytes accepts on reading.
    out += "name " + hex(map.mapFileName.substr(0, MaxRecoveryName)) + '\n';
    // The stamp line has three forms: "none", five numbers, or seven with the change time. The
    // parser tells them apart by the first letter and by a space after the fifth number.
    const FileStamp &s = record.stamp;
    if (s.exists)
        out += "stamp " + std::to_string(s.device) + ' ' + std::to_string(s.file) + ' ' + std::to_string(s.size) + ' ' +
               std::to_string(s.modifiedSeconds) + ' ' + std::to_string(s.modifiedNanoseconds) +
               (s.knowsChange ? ' ' + std::to_string(s.changeSeconds) + ' ' + std::to_string(s.changeNanoseconds)
                              : std::string()) +
               '\n';
    else
        out += "stamp none\n";
    // The codes must make up 1 to MaxLevels whole levels, each ending its line, or parseRecovery
    // will refuse the result.
    for (std::size_t i = 0; i < map.codes.size(); ++i) {
        out += std::to_string(map.codes[i]);
        out += (i + 1) % CellsPerLevel == 0 ? '\n' : ' ';
    }
    // The concatenation works on a copy, so the sum covers exactly the bytes before "check ".
    return out + "check " + hexOf(checksum(out.data(), out.size())) + '\n';
}

RecoveryRecord parseRecovery(const std::string &text)
{
    if (text.size() > MaxRecoveryBytes)
        throw RecoveryError(RecoveryError::Reason::TooLarge);
    // The checksum first: the fields are read only from a record that is whole.
    const std::size_t last = text.rfind("check ");
    // The closing line must be exactly 23 bytes: "check ", 16 digits and the newline. Nothing may
    // follow it.
    if (last == std::string::npos || text.size() - last != 6 + 16 + 1 || text.back() != '\n')
        Reader::damaged();
    if (text.compare(last + 6, 16, hexOf(checksum(text.data(), last))) != 0)
        Reader::damaged();

    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    RecoveryRecord record;
    Reader r(text);
    r.literal(magic);
    r.literal("changed ");
    record.changedSeconds = r.number(-big, big);
    r.literal(" ");
    record.changedNanoseconds = r.number(0, 999999999);
    r.literal("\nlevels ");
    // Read before the current level because it bounds it: after "levels 3", "level 4" is damage.
    const int count = static_cast<int>(r.number(1, MaxLevels));
    r.literal("\nlevel ");
    record.map.level = static_cast<int>(r.number(1, count));
    r.literal("\nname ");
    record.map.mapFileName = r.hexBytes(MaxRecoveryName);
    r.literal("\nstamp ");
    if (r.at() < text.size() && text[r.at()] == 'n') {
        r.literal("none");
    } else {
        FileStamp &s = record.stamp;
        s.exists = true;
        s.device = r.unsignedNumber();
        r.literal(" ");
        s.file = r.unsignedNumber();
        r.literal(" ");
        s.size = r.unsignedNumber();
        r.literal(" ");
        s.modifiedSeconds = r.number(-big, big);
        r.literal(" ");
        s.modifiedNanoseconds = r.number(0, 999999999);
        // The change time came later: records written before it have none.
        if (r.at() < text.size() && text[r.at()] == ' ') {
            r.literal(" ");
            s.knowsChange = true;
            s.changeSeconds = r.number(-big, big);
            r.literal(" ");
            s.changeNanoseconds = r.number(0, 999999999);
        }
    }
    r.literal("\n");
    // The count has been checked against MaxLevels, so a bad record cannot ask for a huge
    // allocation.
    record.map.codes.resize(static_cast<std::size_t>(count) * CellsPerLevel);
    for (std::size_t i = 0; i < record.map.codes.size(); ++i) {
        record.map.codes[i] =
            static_cast<Code>(r.number(std::numeric_limits<Code>::min(), std::numeric_limits<Code>::max()));
        r.literal((i + 1) % CellsPerLevel == 0 ? "\n" : " ");
    }
    // The fields must end exactly where the checksum line starts; extra lines are refused even
    // when the checksum matches.
    if (r.at() != last)
        Reader::damaged();
    return record;
}

void writeRecoveryFile(const RecoveryRecord &record, const std::string &path)
{
    const std::string text = formatRecovery(record);
#ifndef _WIN32
    // Made for the user alone; each replacement keeps the mode.
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A failure is not reported here: with O_EXCL an existing file fails too and is left
    // untouched, and writeFileSafely reports what really prevents the save.
    if (made >= 0)
        ::close(made);
#endif
    // Streams::Refused makes a FIFO at the path an error instead of a wait for its reader.
    writeFileSafely(std::vector<unsigned char>(text.begin(), text.end()), path, Streams::Refused, Flush::ToSystem);
}

std::string moveRecoveryFileAside(const std::string &path, const std::string &folder)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Tries the plain name, then ".1" to ".99". The rename itself reports a taken name, so no
    // separate existence check can go stale; any other failure ends the search at once.
    for (int n = 0; n < 100; ++n) {
        const std::string to = folder + '/' + name + (n == 0 ? std::string() : '.' + std::to_string(n));
        switch (renameWithoutReplacing(path, to)) {
        case Renamed::Done: return to;
        case Renamed::NameTaken: continue;
        case Renamed::Failed: return std::string();
        }
    }
    return std::string();
}

} // namespace varlush
