#pragma once

class QApplication;
class QString;

// The organisation and application names, under which the settings live.
void setIdentity();
// Creates the windows in their order: the access dialog, the editor, About.
// All stay hidden.
void createWindows();
// What the program makes once the access dialog is on the screen, unless it is
// made already: the editor and About; the word box's asterisks; and, when the
// program runs (startEditor), Qt's Russian translation and the icon theme's
// program icon. The access dialog calls it before it checks a word.
void finishStartup();
// Starts the program: sets the program's icon, creates and shows the access
// dialog, and finishes the start-up (finishStartup) from the event loop as
// soon as the dialog's first frame is out, so that the dialog appears as fast
// as any window with text can. Closing the access dialog quits `app`. A
// non-empty `mapFile` is opened in the editor when the right word lets the
// user in.
void startEditor(QApplication &app, const QString &mapFile);
void startEditor(QApplication &app);
// Deletes the windows.
void finishEditor();
