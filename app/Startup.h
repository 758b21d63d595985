#pragma once

class QApplication;

// Sets the program's identity, its Russian translation, and creates the
// windows in their order (the access dialog, the editor, About); only the
// access dialog is shown. Closing the access dialog quits `app`.
void startEditor(QApplication &app);
// Deletes the windows made by startEditor.
void finishEditor();
