#include "SetAccessWord.h"

#include "AccessWord.h"
#include "Console.h"
#include "Identity.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// One line on standard error.
void say(const std::string &line)
{
#ifdef Q_OS_UNIX
    std::cerr << line;
#else
    writeStandard(stderr, line);
#endif
}

QString notStored(const QString &why)
{
    return QStringLiteral("слово доступа не сохранено: ") + why;
}

void fail(const QString &why)
{
    say("varlush-editor: " + notStored(why).toStdString() + '\n');
}

#ifdef Q_OS_UNIX
// The terminal's settings before echo was turned off, for the signal handler.
termios savedTerminal{};
volatile std::sig_atomic_t echoOff = 0;

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreTerminalAndDie(int signal)
{
    // Only async-signal-safe calls here.
    if (echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    const char newline = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, &newline, 1);
    // The handler was reset to the default on entry (SA_RESETHAND): the
    // signal ends the program as it would have without us.
    ::raise(signal);
}

// Turns echo off on a terminal for its lifetime, and gives the terminal back
// as it was however the program ends meanwhile: a return, an exception, or
// one of the signals that end a program from the keyboard or from outside.
class QuietTerminal {
public:
    QuietTerminal()
    {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        struct sigaction action {};
        action.sa_handler = restoreTerminalAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int s : endingSignals)
            sigaddset(&action.sa_mask, s);
        for (size_t i = 0; i < std::size(endingSignals); ++i) {
            ::sigaction(endingSignals[i], nullptr, &previous_[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (previous_[i].sa_handler != SIG_IGN)
                ::sigaction(endingSignals[i], &action, nullptr);
        }
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echoOff = 1;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            echoOff = 0;
            restoreSignals();
            return;
        }
        active_ = true;
    }
    ~QuietTerminal()
    {
        if (!active_)
            return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoOff = 0;
        restoreSignals();
        std::cerr << '\n';
    }
    QuietTerminal(const QuietTerminal &) = delete;
    QuietTerminal &operator=(const QuietTerminal &) = delete;

    bool active() const { return active_; }

private:
    void restoreSignals()
    {
        for (size_t i = 0; i < std::size(endingSignals); ++i)
            ::sigaction(endingSignals[i], &previous_[i], nullptr);
    }

    struct sigaction previous_[std::size(endingSignals)]{};
    bool active_ = false;
};
#endif

enum class Read { Line, TooLong, Error };

#ifdef Q_OS_UNIX
// Reads one line from standard input, without its end (LF or CR LF), at most
// `limit` bytes of it: the rest of a longer line is not read at all.
Read readLine(QByteArray *line, qsizetype limit)
{
    line->clear();
    for (;;) {
        const int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin))
                return Read::Error;
            break;
        }
        if (c == '\n')
            break;
        if (line->size() == limit)
            return Read::TooLong;
        line->append(char(c));
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return Read::Line;
}
#endif

// Whether standard input is open. Looked at before Qt starts: with it
// closed, the first descriptor Qt opens (its event notifier) takes its
// number, and the word would be read from there.
bool standardInputOpen()
{
#ifdef Q_OS_UNIX
    return ::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF;
#else
    return console::wordInput() != console::Input::None;
#endif
}

} // namespace

StoredWord storeAccessWord(QByteArray *utf8)
{
    QString word;
    const QString refusal = AccessWord::refusal(*utf8, &word);
    utf8->fill('\0');
    if (!refusal.isEmpty())
        return {false, notStored(refusal + QStringLiteral("; файл настроек не тронут"))};
    const AccessStore::Saved saved = AccessWord::store(word);
    if (!saved.stored)
        return {false, notStored(saved.why)};
    return {true, QStringLiteral("слово доступа сохранено") +
                      (saved.note.isEmpty() ? QString() : QStringLiteral("; ") + saved.note)};
}

int setAccessWord(int argc, char **argv)
{
    if (!standardInputOpen()) {
        fail(QStringLiteral("стандартный ввод закрыт, а слово читается из него; файл настроек не тронут"));
        return 1;
    }
    QCoreApplication app(argc, argv);
    setSettingsIdentity();

    // No UTF-16 unit of the dialog's box takes more than three bytes of UTF-8.
    const qsizetype limit = qsizetype(AccessWord::MaxLength) * 3;
    QByteArray line;
    Read result;
    {
#ifdef Q_OS_UNIX
        if (::isatty(STDIN_FILENO))
            std::cerr << "Новое слово доступа: " << std::flush;
        QuietTerminal quiet;
        result = readLine(&line, limit);
#else
        switch (console::readWord(console::wordInput(), "Новое слово доступа: ", &line, limit)) {
        case console::Read::Line: result = Read::Line; break;
        case console::Read::TooLong: result = Read::TooLong; break;
        default: result = Read::Error; break;
        }
#endif
    }
    if (result == Read::Error) {
        fail(QStringLiteral("не удалось прочитать его: %1; файл настроек не тронут")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    if (result == Read::TooLong) {
        line.fill('\0');
        fail(AccessWord::tooLong() + QStringLiteral("; файл настроек не тронут"));
        return 1;
    }
    const StoredWord stored = storeAccessWord(&line);
    say("varlush-editor: " + stored.message.toStdString() + '\n');
    return stored.stored ? 0 : 1;
}
