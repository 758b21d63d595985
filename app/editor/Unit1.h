// The editor window: the grid of picture cells, the level toolbar and the
// map menu. It shows the document and forwards the user's commands: to the
// document (cells, levels, undo), to its FileFlow (files and their
// questions); the program's session (app/shell) does the rest (About, the
// end of a session, recovery, drops).
#pragma once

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
QT_END_NAMESPACE

class CellGrid;
class FileFlow;
class MapFileDialog;
class QUndoStack;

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
    FileFlow *files() const { return files_.get(); }

    void SetMup(int level);
    // Reads a map file; on any failure shows the error and changes nothing.
    bool OpenMap(const QString &fileName);
    // Opens the map a user named: see FileFlow::openNamed.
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

    // Whether the editor takes the user's commands now: it is shown and
    // enabled, and no dialog, message box or About is open over it.
    bool takesInput() const;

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

    void OpenDialog1CanClose(const QString &fileName);
    void SaveDialog1CanClose(const QString &fileName);
    // Whether the window may close: not while About is up, and only once the
    // save question let it.
    void FormCloseQuery(bool &CanClose);

signals:
    // "О программе": the session shows About over the editor.
    void aboutRequested();
    // F4 or a double click on the level indicator: the session shows the
    // organiser of the levels beside the editor.
    void organiserRequested();
    // The window closed (its close was allowed).
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void showLevelIndicator();
    // The cell drawn at a point of the window, rounded down to whole pixels.
    MyImage *cellAt(const QPointF &inWindow) const;
    // What the document says changed, shown: cells, or the level anew.
    void showChange(const MapChange &change);
    void historyStep(bool redo);
    // Opens the menu "?" from the keyboard.
    void openHelpMenu();
    // A command of the document, with what it changed said to a screen
    // reader (or `refused`, when nothing changed).
    void command(void (MapDocument::*what)(), const QString &refused = QString());

    Ui::TForm1 *ui;
    varlush::TileList ImageList1;
    CellGrid *grid_ = nullptr;
    MyImage *Cells[varlush::Columns][varlush::Rows] = {};
    MapDocument *document_ = nullptr;
    std::unique_ptr<FileFlow> files_;
    QPointer<MyImage> pressedCell_; // where the left button was pressed
    bool routing_ = false;          // the window's release came, the widget's is due
    QPointer<MyImage> routed_;      // and the cell it belongs to
    QPointF routedAt_;
};

extern TForm1 *Form1;
