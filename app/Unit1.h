// The editor window: the grid of picture cells, the level toolbar and the
// map menu.
#pragma once

#include "EditCommands.h"
#include "FileDialogMemory.h"
#include "TileList.h"
#include "filestamp.h"
#include "levelset.h"
#include "recovery.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include <map>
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

// One cell of the grid: a 50 x 50 picture control with a bitmap of its own.
class MyImage : public QWidget {
    Q_OBJECT
public:
    explicit MyImage(QWidget *owner);

    const varlush::TileList *ImageList = nullptr; // not owned
    int Tag = 0;

    void ShowTile(int index);

    const QPixmap &bitmap() const { return bitmap_; }
    int shownIndex() const { return shown_; }

    // Hands the release of the right or middle button to the cell under the
    // pointer, if there is one; true when it did.
    static bool releaseUnderPointer(const QMouseEvent *event);

signals:
    // The release of a mouse button over this cell, in this cell's coordinates.
    void OnMouseUp(MyImage *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void release(const QMouseEvent *event);

    QPixmap bitmap_;
    int shown_ = 0;
};

class TForm1 : public QMainWindow, private EditedMap {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The document, for the windows and the tests that look at it.
    const varlush::LevelSet &levels() const { return levels_; }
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
    // the error on failure. With `askIfChanged`, a file another program wrote
    // since the editor last read or wrote it is written over only when the
    // user says so.
    bool SaveMap(const QString &fileName, bool askIfChanged = false);

    // The dialogs: a new one for each run, which remembers the last run's
    // choices; the caller runs and deletes it.
    MapFileDialog *openDialog();
    MapFileDialog *saveDialog();

    // The save question; true when the user may go on (answered No, or saved).
    bool askToSave();

    // Undo and redo: each command that changes the level set is one step.
    QUndoStack *undoStack() const { return undo_; }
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
    // Runs the save dialog; true when a file was chosen and saved.
    bool runSaveDialog();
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

    // Undo, redo and recovery (EditCommands.h, Recovery.h).
    void setUpUndo();
    void applyStep(QUndoCommand *step);
    // A step after which the map is as its file holds it (Open, New).
    void applyCleanStep(QUndoCommand *step);
    varlush::LevelSet &document() override { return levels_; }
    void showLevel() override;
    void showCell(int column, int row) override;
    void restore(const varlush::RecoveryRecord &record);
    void keepRecovery();
    // When a save to the current file found that another program wrote it
    // since the editor last read or wrote it: true when the user says to
    // write over it.
    bool mayOverwrite(const QString &fileName);

    Ui::TForm1 *ui;
    varlush::TileList ImageList1;
    CellGrid *grid_ = nullptr;
    MyImage *Cells[varlush::Columns][varlush::Rows] = {};
    varlush::LevelSet levels_;
    QPointer<MapFileDialog> OpenDialog1; // while it runs
    QPointer<MapFileDialog> SaveDialog1;
    FileDialogMemory openMemory_;
    FileDialogMemory saveMemory_{QStringLiteral("New_maps.mp"), {}, {}, {}};
    bool savedByLastDialog_ = false;
    bool logoutAllowed_ = false; // the user let the session end (commitData)
    bool sessionEnding_ = false; // and the session manager ordered the end
    QUndoStack *undo_ = nullptr;
    std::unique_ptr<RecoveryKeeper> recovery_;
    // Each file's stamp when the editor last read or wrote it.
    std::map<std::string, varlush::FileStamp> knownStamps_;
    bool checkOverwriteInDialog_ = false; // the save dialog of the save question
};

extern TForm1 *Form1;
