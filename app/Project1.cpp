// Varlush map editor: the program's entry.
#include "AccessWord.h"
#include "CommandLine.h"
#include "Startup.h"

#include <QApplication>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Reads one line from standard input without echoing it on a terminal.
std::string readSecretLine()
{
    std::string line;
#ifdef Q_OS_UNIX
    termios saved {};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Новое слово доступа: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
#else
    std::getline(std::cin, line);
#endif
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int setAccessWord(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setIdentity();
    const std::string word = readSecretLine();
    if (word.empty()) {
        std::cerr << "varlush-editor: пустое слово доступа не сохранено\n";
        return 1;
    }
    QSettings settings;
    AccessWord::store(settings, QString::fromUtf8(word.c_str()));
    if (settings.status() != QSettings::NoError) {
        std::cerr << "varlush-editor: не удалось записать настройки в " << settings.fileName().toStdString()
                  << '\n';
        return 1;
    }
    std::cerr << "varlush-editor: слово доступа сохранено\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A file-size limit must come back to whoever writes (a map, the file
    // dialogs' settings) as a failed write, never end the program and the
    // user's unsaved map with it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> status = answerAtOnce(commandLine))
        return *status;
    if (commandLine.setAccessWord)
        return setAccessWord(argc, argv);

    QApplication app(argc, argv);
    setIdentity();
    startEditor(app);
    const int result = QApplication::exec();
    finishEditor();
    return result;
}
