// The editor window: the grid of picture cells, the level toolbar and the
// map menu.
#pragma once

#include "FileDialogMemory.h"
#include "MapDocument.h"
#include "MyImage.h"
#include "TileList.h"
#include "levelset.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

QT_BEGIN_NAMESPACE
namespace Ui {
class TForm1;
}
class QDropEvent;
class QMimeData;
class QSessionManager;
QT_END_NAMESPACE

class CellGrid;
class MapFileDialog;
class QUndoStack;
class RecoveryKeeper;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The map being edited, and its level set.
    MapDocument *document() const { return document_; }
    const varlush::LevelSet &levels() const { return document_->levels(); }
    MyImage *cell(int column, int row) const { return Cells[column - 1][row - 1]; }
    // The cells' parent, which edits them from the keyboard.
    CellGrid *grid() const { return grid_; }
    QString levelIndicator() const;

    void SetMup(int level);
    // Reads a map file; on any failure shows the error and changes nothing.
    bool OpenMap(const QString &fileName);
    // Opens the map a user named (in the open dialog, on the command line, or
    // by dropping it on the editor): a name without an extension that names
    // no file means the map of that name.
    void openMapFile(const QString &fileName);
    // Writes the map to `fileName`, which becomes the current name; shows
    // the error on failure.
    bool SaveMap(const QString &fileName);

    // The dialogs: a new one for each run, which remembers the last run's
    // choices; the caller runs and deletes it.
    MapFileDialog *openDialog();
    MapFileDialog *saveDialog();

    // The save question; true when the user may go on (answered No, or saved).
    bool askToSave();

    // Undo and redo: each command that changes the level set is one step.
    QUndoStack *undoStack() const { return document_->undoStack(); }
    void undoStep();
    void redoStep();
    // Once the word let the user in: offers back what editors that ended
    // abnormally left, then keeps this editor's own recovery record.
    void beginRecovery();
    RecoveryKeeper *recovery() const { return recovery_.get(); }

public slots:
    void MouseUp(MyImage *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    void Button4Click();
    void Button5Click();
    void Button1Click();
    void Button6Click();
    void Button7Click();

    void N2Click();
    void N8Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N7Click();

    void commitData(QSessionManager &manager);

    // The map file that a drag offers, if the editor takes it: one local file,
    // offered for copying or linking (never moving), and nothing else.
    static QString droppedMap(const QMimeData *data, Qt::DropActions actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // A map file dropped on the editor opens as the Open command opens it.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void OpenDialog1CanClose(const QString &fileName);
    void SaveDialog1CanClose(const QString &fileName);
    // Runs the save dialog; true when a file was chosen and saved. With
    // `proposeCurrent`, a map that has a file name is proposed under it.
    bool runSaveDialog(bool proposeCurrent = false);
    // Runs a dialog from openDialog() or saveDialog() and deletes it; the
    // editor is active again afterwards, its focus where it was.
    int runFileDialog(MapFileDialog *dialog, FileDialogMemory &memory);
    void showLevelIndicator();
    void showError(const QString &message);
    // Whether a drop may open a map now: the editor is shown and takes input
    // (About is not up) and no dialog or message box is open.
    bool takesDrops() const;
    // Accepts a drag or a drop that takes a map, and refuses any other.
    bool acceptMapDrag(QDropEvent *event) const;

    // The keys of undo and redo.
    void setUpUndo();
    // The document's notices painted: the level and indicator, or one cell.
    void showLevel();
    void showCell(int column, int row);
    // Tells the user, once, that the edits are not protected from a crash.
    void warnUnprotected(const QString &why);
    // Writes the map to `fileName`. With `checkOthers`, a file that another
    // program wrote since the editor last read or wrote it is written over
    // only when the user says so. False when not saved (called off, or failed
    // and shown).
    bool saveTo(const QString &fileName, bool checkOthers);

    Ui::TForm1 *ui;
    varlush::TileList ImageList1;
    CellGrid *grid_ = nullptr;
    MyImage *Cells[varlush::Columns][varlush::Rows] = {};
    MapDocument *document_ = nullptr;
    QPointer<MapFileDialog> OpenDialog1; // while it runs
    QPointer<MapFileDialog> SaveDialog1;
    FileDialogMemory openMemory_;
    FileDialogMemory saveMemory_{QStringLiteral("New_maps.mp"), {}, {}, {}};
    bool savedByLastDialog_ = false;
    bool logoutAllowed_ = false; // the user let the session end (commitData)
    bool sessionEnding_ = false; // and the session manager ordered the end
    std::unique_ptr<RecoveryKeeper> recovery_;
    bool checkOverwriteInDialog_ = false; // the save dialog of the save question
};

extern TForm1 *Form1;
