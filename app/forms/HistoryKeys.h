// The keys of undo and redo, window-wide: the editor has them with no menu
// item, the organiser in its menu.
#pragma once

#include <QKeySequence>
#include <QList>

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo, whatever the platform's own
// lists say besides. A key bound twice would do neither, so each key is in
// one list only.
QList<QKeySequence> undoKeys();
QList<QKeySequence> redoKeys();
