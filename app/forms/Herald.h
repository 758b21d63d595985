// What a window tells a screen reader at once, wherever the keyboard focus
// is: the editor's changes, the organiser's commands.
#pragma once

#include <QString>

class QWidget;

// Says `text` to a screen reader at once, wherever the keyboard focus is:
// through the window's herald, a status bar without size that holds a
// notification, which is shown anew with `text` as its name. AT-SPI readers
// (Orca) speak a notification as it is shown; Qt 6.4 has no other way to have
// a text spoken. Nothing happens while no client listens.
void announce(QWidget *window, const QString &text);
