// Varlush map editor: the program's entry.
#include "CommandLine.h"
#include "ReaderKeys.h"
#include "SetAccessWord.h"
#include "Startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// While QApplication starts, Qt's notes are held back; when it cannot start
// at all (a display is named but does not answer, say), its fatal message,
// which tells the user to reinstall the program, becomes one line of ours
// and exit status 1, as without a display.
QtMessageHandler previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldBack;

void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        heldBack.emplace_back(type, message);
        return;
    }
    (void)context;
    std::string where;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value)
            where += std::string(where.empty() ? " (" : ", ") + name + "=" + value;
    if (!where.empty())
        where += ')';
    std::fprintf(stderr, "varlush-editor: не удаётся подключиться к дисплею%s: окно показать негде\n", where.c_str());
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
    if (commandLine.setAccessWord)
        return setAccessWord(argc, argv);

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
    previousHandler = qInstallMessageHandler(startupMessages);
    EditorApplication app(qtArgc, qtArgv.data());
    qInstallMessageHandler(previousHandler);
    for (const auto &[type, message] : heldBack)
        qt_message_output(type, QMessageLogContext(), message);
    heldBack.clear();
    setIdentity();
    // Opened as the open dialog's choice is: by its full path.
    const QString map =
        commandLine.map.empty()
            ? QString()
            : QDir::current().absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(commandLine.map)));
    startEditor(app, map);
    const int result = QApplication::exec();
    finishEditor();
    return result;
}
