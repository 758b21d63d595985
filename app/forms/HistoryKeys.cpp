/*
 * Builds both lists from the platform's bindings plus fixed keys; redo is computed from undo's
 * list, which wins shared keys.
 */
#include "HistoryKeys.h"

QList<QKeySequence> undoKeys()
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Undo);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_Z)))
        keys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Z));
    return keys;
}

QList<QKeySequence> redoKeys()
{
    const QList<QKeySequence> undo = undoKeys();
    QList<QKeySequence> keys;
    // Where the platform already binds Ctrl+Y to redo, the fixed Ctrl+Y is skipped as a duplicate.
    for (const QKeySequence &key :
         QKeySequence::keyBindings(QKeySequence::Redo) +
             QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)})
        if (!keys.contains(key) && !undo.contains(key))
            keys << key;
    return keys;
}
