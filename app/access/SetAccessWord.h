// `varlush-editor --set-access-word`: reads a new access word from standard
// input (without echo on a terminal) and stores it.
#pragma once

// Runs the command; returns the program's exit code.
int setAccessWord(int argc, char **argv);

#include <QByteArray>
#include <QString>

// The word as UTF-8 checked as --set-access-word checks it and stored; the
// bytes are wiped. `message` says what became of it, in one line without the
// program's name ("слово доступа сохранено", or why not).
struct StoredWord {
    bool stored = false;
    QString message;
};
StoredWord storeAccessWord(QByteArray *utf8);
