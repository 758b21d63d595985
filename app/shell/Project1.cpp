// Varlush map editor: the program's entry.
#include "CommandLine.h"
#ifdef _WIN32
#include "AccessWordWindow.h"
#include "Console.h"
#endif
#include "FormCommon.h"
#include "LocalPath.h"
#include "ReaderKeys.h"
#include "SetAccessWord.h"
#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// While QApplication starts, Qt's notes are held back; when it cannot start
// at all (a display is named but does not answer, say), its fatal message,
// which tells the user to reinstall the program, becomes one line of ours
// and exit status 1, as without a display.
QtMessageHandler previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldBack;
// That line, naming the display Qt was asked for (unreachableDisplay).
std::string unreachable;

void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        heldBack.emplace_back(type, message);
        return;
    }
    (void)context;
    std::fprintf(stderr, "%s\n", unreachable.c_str());
    std::_Exit(1);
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
    if (commandLine.setAccessWord) {
#ifdef _WIN32
        // Started without a console and without standard input (Explorer).
        if (console::wordInput() == console::Input::None)
            return setAccessWordInWindow(argc, argv);
#endif
        return setAccessWord(argc, argv);
    }

    // Without a display Qt would abort, telling the user to reinstall.
    const std::string noDisplay = missingDisplay(commandLine.qtArguments, std::getenv("QT_QPA_PLATFORM"),
                                                 std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }

    // Qt is given its own options only: a map's name stays out of its reach.
    std::vector<std::string> qtArguments = commandLine.qtArguments;
    std::vector<char *> qtArgv;
    for (std::string &argument : qtArguments)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArguments.size());
    unreachable = unreachableDisplay(commandLine.qtArguments, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                                     std::getenv("WAYLAND_DISPLAY"));
    previousHandler = qInstallMessageHandler(startupMessages);
    EditorApplication app(qtArgc, qtArgv.data());
    qInstallMessageHandler(previousHandler);
    for (const auto &[type, message] : heldBack)
        qt_message_output(type, QMessageLogContext(), message);
    heldBack.clear();
    setIdentity();
    // Opened as the open dialog's choice is: by its full path.
#ifdef Q_OS_WIN
    const QString map =
        commandLine.map.empty()
            ? QString()
            : QDir::current().absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(commandLine.map)));
#else
    // By its bytes, the current folder's too: a name that is no UTF-8 still
    // names its file (fromLocalPath).
    std::string mapPath = commandLine.map;
    if (!mapPath.empty() && mapPath.front() != '/') {
        std::vector<char> folder(4096);
        while (!::getcwd(folder.data(), folder.size()) && errno == ERANGE)
            folder.resize(folder.size() * 2);
        mapPath = std::string(folder.data()) + '/' + mapPath;
    }
    const QString map = mapPath.empty() ? QString() : QDir::cleanPath(fromLocalPath(mapPath));
#endif
    startEditor(app, map);
    const int result = QApplication::exec();
    finishEditor();
    return result;
}
