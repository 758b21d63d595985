// Whole files for the Qt suites, by Qt's names.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes, or "(missing)" when it cannot be read.
inline QByteArray bytesOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}
