// Varlush map editor: the program's entry.
#include "CommandLine.h"
#include "SetAccessWord.h"
#include "Startup.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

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
