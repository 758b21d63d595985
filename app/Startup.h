#pragma once

class QApplication;

// The organisation and application names, under which the settings live.
void setIdentity();
// Creates the windows in their order: the access dialog, the editor, About.
// All stay hidden.
void createWindows();
// Installs the Russian translation, creates the windows and shows the access
// dialog. Closing the access dialog quits `app`.
void startEditor(QApplication &app);
// Deletes the windows made by createWindows.
void finishEditor();
