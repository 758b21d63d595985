// The standard streams on Windows. The editor belongs to the graphical
// subsystem: started from cmd without redirections it gets no standard
// handles, and text for a console must go as UTF-16 through the console's
// own functions, or it shows in the console's code page (866 on a Russian
// one) as mojibake. Pipes and files get UTF-8 bytes, as on other systems.
#include "Console.h"

#include <QStringDecoder>

#include <windows.h>

#include <cerrno>
#include <string>

namespace {

bool usable(HANDLE h)
{
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

bool isConsole(HANDLE h)
{
    DWORD mode = 0;
    return usable(h) && ::GetConsoleMode(h, &mode);
}

// Attaches, once, to the console of the program that started this one, if
// it has one. The standard handles that lead somewhere already (a pipe, a
// file) keep leading there.
bool attachToParent()
{
    static const bool attached = [] {
        const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        HANDLE kept[3];
        for (int i = 0; i < 3; ++i)
            kept[i] = ::GetStdHandle(which[i]);
        if (!::AttachConsole(ATTACH_PARENT_PROCESS))
            return ::GetLastError() == ERROR_ACCESS_DENIED; // attached already
        for (int i = 0; i < 3; ++i) {
            if (usable(kept[i]))
                ::SetStdHandle(which[i], kept[i]);
        }
        return true;
    }();
    return attached;
}

// The standard handle `which`, or, when the program has none, the parent's
// console's.
HANDLE standardHandle(DWORD which)
{
    HANDLE h = ::GetStdHandle(which);
    if (usable(h))
        return h;
    if (!attachToParent())
        return INVALID_HANDLE_VALUE;
    h = ::GetStdHandle(which); // AttachConsole may have set it
    if (usable(h))
        return h;
    h = ::CreateFileW(which == STD_INPUT_HANDLE ? L"CONIN$" : L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!usable(h))
        return INVALID_HANDLE_VALUE;
    ::SetStdHandle(which, h);
    return h;
}

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), n);
    return text;
}

bool writeConsole(HANDLE h, std::string_view utf8)
{
    // Line ends as a console shows them.
    std::wstring text;
    for (const wchar_t c : wide(utf8)) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    const wchar_t *at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(left < 8192 ? left : 8192);
        if (!::WriteConsoleW(h, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

bool writeBytes(HANDLE h, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// The console's input mode before echo was turned off, for the handler of
// Ctrl+C and of the console's closing.
HANDLE quietInput = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

BOOL WINAPI restoreMode(DWORD)
{
    if (quietInput != INVALID_HANDLE_VALUE)
        ::SetConsoleMode(quietInput, savedMode);
    return FALSE; // and the program ends as it would have
}

console::Read readTyped(HANDLE in, std::string_view prompt, QByteArray *line, qsizetype limit)
{
    writeStandard(stderr, prompt);
    DWORD mode = 0;
    ::GetConsoleMode(in, &mode);
    savedMode = mode;
    quietInput = in;
    ::SetConsoleCtrlHandler(restoreMode, TRUE);
    ::SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    // The whole line is read, also past the limit, so that nothing of it is
    // left for the shell to take as a command.
    std::wstring typed;
    bool ended = false, failed = false;
    wchar_t buffer[256];
    while (!ended) {
        DWORD got = 0;
        if (!::ReadConsoleW(in, buffer, DWORD(std::size(buffer)), &got, nullptr)) {
            failed = true;
            break;
        }
        if (got == 0)
            break; // end of input
        for (DWORD i = 0; i < got && !ended; ++i) {
            if (buffer[i] == L'\n')
                ended = true;
            else if (typed.size() <= std::size_t(limit))
                typed += buffer[i];
        }
        ::SecureZeroMemory(buffer, sizeof buffer);
    }
    ::SetConsoleMode(in, mode);
    ::SetConsoleCtrlHandler(restoreMode, FALSE);
    quietInput = INVALID_HANDLE_VALUE;
    writeStandard(stderr, "\n");
    if (failed)
        return console::Read::Error;
    if (!typed.empty() && typed.back() == L'\r')
        typed.pop_back();
    const QString word = QString::fromWCharArray(typed.data(), qsizetype(typed.size()));
    ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    *line = word.toUtf8();
    if (line->size() > limit) {
        line->fill('\0');
        line->clear();
        return console::Read::TooLong;
    }
    return console::Read::Line;
}

console::Read readStream(HANDLE in, QByteArray *line, qsizetype limit)
{
    line->clear();
    for (;;) {
        char c = 0;
        DWORD got = 0;
        if (!::ReadFile(in, &c, 1, &got, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                break; // the writer's end closed: the end of input
            errno = EIO;
            return console::Read::Error;
        }
        if (got == 0 || c == '\n')
            break;
        if (line->size() == limit)
            return console::Read::TooLong;
        line->append(c);
    }
    if (line->endsWith('\r'))
        line->chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(*line); // decoded only when it becomes a QString
    if (!utf8.hasError())
        return console::Read::Line;
    // Not UTF-8: the bytes a console of this code page sends (echo слово |).
    UINT codePage = ::GetConsoleCP();
    if (codePage == 0)
        codePage = ::GetOEMCP();
    const int n =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, line->constData(), int(line->size()), nullptr, 0);
    if (n <= 0)
        return console::Read::Line; // refused as no UTF-8
    std::wstring text(std::size_t(n), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, line->constData(), int(line->size()), text.data(), n);
    line->fill('\0');
    *line = QString::fromWCharArray(text.data(), qsizetype(text.size())).toUtf8();
    ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    return line->size() > limit ? console::Read::TooLong : console::Read::Line;
}

} // namespace

bool writeStandard(std::FILE *stream, std::string_view text)
{
    std::fflush(stream);
    const HANDLE h = standardHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (isConsole(h) ? writeConsole(h, text) : writeBytes(h, text))
        return true;
    errno = ::GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
    return false;
}

namespace console {

Input wordInput()
{
    // Also when the word comes through a pipe or a file: the console's input
    // code page says how a word that is no UTF-8 was written.
    attachToParent();
    const HANDLE in = standardHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE)
        return Input::None;
    return isConsole(in) ? Input::Typed : Input::Stream;
}

Read readWord(Input input, std::string_view prompt, QByteArray *line, qsizetype limit)
{
    const HANDLE in = standardHandle(STD_INPUT_HANDLE);
    if (input == Input::Typed)
        return readTyped(in, prompt, line, limit);
    return readStream(in, line, limit);
}

} // namespace console
