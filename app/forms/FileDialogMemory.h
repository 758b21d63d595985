#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What a file dialog keeps from one run to the next: the name and filter
// last confirmed, and the folder, columns and size the user left it with.
struct FileDialogMemory {
    QString fileName; // as confirmed: a full path, or the first proposal
    QString nameFilter;
    QByteArray state;
    QSize size;
};
