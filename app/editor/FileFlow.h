// The editor's work with files as the user meets it: the open and save
// dialogs, the save question, the question before writing over a file that
// another program changed, the wait while another program holds the file, and
// the error box. The document reads and writes; this asks and tells.
#pragma once

#include "FileDialogMemory.h"
#include "MapDocument.h"

#include <QPointer>
#include <QString>

#include <functional>

class MapFileDialog;
class QWidget;

class FileFlow {
public:
    // The dialogs hand the name they confirm to `opened` and `saved` (the
    // window's handlers), which come back to openNamed() and saveChosen().
    using Chosen = std::function<void(const QString &fileName)>;
    FileFlow(QWidget *window, MapDocument *document, Chosen opened, Chosen saved);

    // Reads a map file; on any failure shows the error and changes nothing.
    bool open(const QString &fileName);
    // Opens the map a user named (in the open dialog, on the command line, or
    // by dropping it on the editor): a name without an extension that names
    // no file means the map of that name.
    void openNamed(const QString &fileName);
    // Writes the map to `fileName`, which becomes its name; shows the error
    // on failure. False when not saved (called off, or failed and shown).
    bool saveTo(const QString &fileName, MapDocument::SaveMode mode);

    // The commands: Open (its dialog), Save (the map's own file, or the
    // dialog for a map without a name), Save As (the dialog).
    void openCommand();
    bool saveCommand();
    bool saveAsCommand();
    // The save dialog's confirmed name.
    void saveChosen(const QString &fileName);

    // The save question; true when the user may go on (answered No, or saved).
    bool askToSave();

    // The dialogs: a new one for each run, which remembers the last run's
    // choices; the caller runs and deletes it.
    MapFileDialog *openDialog();
    MapFileDialog *saveDialog();

    // The application's error box over the window (or the modal window open
    // over it), with `message` as its text.
    void showError(const QString &message);

private:
    // Runs the save dialog; true when a file was chosen and saved.
    bool runSaveDialog();
    // Whether the working folder is the program's own, and the user's
    // documents folder (or home, where there is none).
    static bool inProgramFolder();
    static QString documentsFolder();
    // Runs a dialog from openDialog() or saveDialog() and deletes it; the
    // window is active again afterwards, its focus where it was.
    int runFileDialog(MapFileDialog *dialog, FileDialogMemory &memory);
    QWidget *boxParent() const;

    QWidget *window_;
    MapDocument *document_;
    Chosen opened_, saved_;
    QPointer<MapFileDialog> openDialog_; // while it runs
    QPointer<MapFileDialog> saveDialog_;
    FileDialogMemory openMemory_;
    FileDialogMemory saveMemory_{QStringLiteral("New_maps.mp"), {}, {}, {}};
    bool savedByLastDialog_ = false;
    bool inSaveQuestion_ = false; // the save dialog runs for the save question
};
