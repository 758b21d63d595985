// File names between Qt and the system's file functions.
#pragma once

#include <QString>

#include <string>

// The core takes names as the system's file functions do: bytes in the
// local encoding on POSIX systems, UTF-8 on Windows (its file layer turns
// them into the UTF-16 of the wide functions).
// On POSIX systems a name's bytes that are no UTF-8 come through unchanged:
// each stands in the QString as a lone surrogate (U+DC80..U+DCFF), which only
// these functions read; Qt's own file functions would not find such a file.
std::string toLocalPath(const QString &fileName);
QString fromLocalPath(const std::string &path);
// A name from fromLocalPath as the user reads it: the system's separators,
// and bytes that are no UTF-8 shown as the Windows-1251 letters they are when
// they all are such, else as U+FFFD.
QString shownPath(const QString &fileName);
// Whether something is at that name / a folder is, by its real bytes.
bool localFileExists(const QString &fileName);
bool isLocalFolder(const QString &fileName);
