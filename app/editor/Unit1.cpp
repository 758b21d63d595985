#include "Unit1.h"
#include "ui_Unit1.h"

#include "CellGrid.h"
#include "EditorAccessible.h"
#include "FileFlow.h"
#include "FormCommon.h"
#include "HistoryKeys.h"
#include "Unit2.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QUndoStack>
#include <QWindow>
#include <QtMath>

using namespace varlush;

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), ui(new Ui::TForm1)
{
    ui->setupUi(this);
    applyFormFont(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    document_ = new MapDocument(this);
    connect(document_, &MapDocument::changed, this, &TForm1::showChange);
    files_ = std::make_unique<FileFlow>(
        this, document_, [this](const QString &name) { OpenDialog1CanClose(name); },
        [this](const QString &name) { SaveDialog1CanClose(name); });
    FormCreate();
    // Window-wide keys, no menu item.
    auto *undo = new QAction(this);
    undo->setShortcuts(undoKeys());
    connect(undo, &QAction::triggered, this, &TForm1::undoStep);
    auto *redo = new QAction(this);
    redo->setShortcuts(redoKeys());
    connect(redo, &QAction::triggered, this, &TForm1::redoStep);
    auto *organiser = new QAction(this);
    organiser->setShortcut(QKeySequence(Qt::Key_F4));
    connect(organiser, &QAction::triggered, this, [this] {
        if (takesInput())
            emit organiserRequested();
    });
    addActions({undo, redo, organiser});
    // The menu "?" is its own access character ("&?"), which Qt takes as
    // Alt+? only where "?" needs no Shift: Alt+Shift+? opens it too, and so
    // does "?" once Alt has put the menu bar in keyboard mode (Qt takes a
    // typed character there only without Shift). Alt+? itself stays Qt's: a
    // key bound twice would do neither.
    auto *help = new QAction(this);
    help->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Question));
    connect(help, &QAction::triggered, this, &TForm1::openHelpMenu);
    addAction(help);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnFirstShow(this);
    ui->Button6->setFocus();
    // As on the original platform, only a left press puts the focus on a button.
    for (QWidget *button : {ui->Button4, ui->Button5, ui->Button1, ui->Button6, ui->Button7})
        takeFocusOnLeftPressOnly(button);
    setAcceptDrops(true);
    // Sees the releases that belong to a cell (eventFilter).
    qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
    // The document goes with the window's children; nothing is shown of it then.
    QObject::disconnect(document_, nullptr, this, nullptr);
    delete ui;
}

void TForm1::FormCreate()
{
    // The cells' parent covers the client area, so that the cells are placed
    // as on the window; it is the last tab stop.
    const QRect cellsArea(0, 25, TileList::Size * Columns, TileList::Size * Rows);
    grid_ = new CellGrid(ui->ClientArea, cellsArea, [this](int column, int row) { return cell(column, row); });
    connect(grid_, &CellGrid::cellActivated, this, [this](int column, int row) {
        const SpokenChange spoken(this, *document_);
        document_->advanceCell(column, row);
    });
    QWidget::setTabOrder(ui->Button1, grid_);
    QWidget::setTabOrder(grid_, ui->Button6);
    for (int i = 1; i <= Rows; ++i) {
        for (int j = 1; j <= Columns; ++j) {
            auto *cell = new MyImage(grid_);
            connect(cell, &MyImage::OnMouseUp, this, &TForm1::MouseUp);
            cell->Tag = cellNumber(j, i);
            const int size = TileList::Size;
            cell->setGeometry(size * (j - 1), 25 + size * (i - 1), size, size);
            cell->ImageList = &ImageList1;
            cell->ShowTile(0);
            cell->setVisible(true);
            Cells[j - 1][i - 1] = cell;
        }
    }
    showLevelIndicator();
    levelShown(ui->Label1, grid_, levels().Level(), levels().LevelCount());
}

QString TForm1::levelIndicator() const
{
    return ui->Label1->text();
}

void TForm1::showLevelIndicator()
{
    ui->Label1->setText(QString::number(levels().Level()));
}

void TForm1::SetMup(int level)
{
    for (int row = 1; row <= Rows; ++row)
        for (int column = 1; column <= Columns; ++column)
            cell(column, row)->ShowTile(levels().Map(column, row, level));
    levelShown(ui->Label1, grid_, levels().Level(), levels().LevelCount());
}

void TForm1::showChange(const MapChange &change)
{
    // One cell of the level on screen: its picture. Anything more: the level
    // on screen and its indicator, anew.
    if (change.kind == MapChange::Kind::Cells && change.level == levels().Level() && change.cells.size() <= 1) {
        for (const CellAt &c : change.cells)
            cell(c.column, c.row)->ShowTile(levels().Map(c.column, c.row, c.level));
        return;
    }
    showLevelIndicator();
    SetMup(levels().Level());
}

void TForm1::MouseUp(MyImage *Sender, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (X > 350 || Y > 250)
        return;
    const SpokenChange spoken(this, *document_);
    document_->advanceCell(columnOfCell(Sender->Tag), rowOfCell(Sender->Tag));
}

// ------------------------------------------------------------ level toolbar

void TForm1::Button4Click()
{
    command(&MapDocument::previousLevel, QStringLiteral("Других уровней нет"));
}

void TForm1::Button5Click()
{
    command(&MapDocument::nextLevel, QStringLiteral("Других уровней нет"));
}

void TForm1::Button1Click()
{
    // Every cell of the level on screen now holds 0: each shows picture 0.
    command(&MapDocument::clearLevel);
}

void TForm1::Button6Click()
{
    command(&MapDocument::addLevel, QStringLiteral("Уровней больше не добавить"));
}

void TForm1::Button7Click()
{
    command(&MapDocument::deleteLevel, QStringLiteral("Единственный уровень не удаляется"));
}

void TForm1::command(void (MapDocument::*what)(), const QString &refused)
{
    const SpokenChange spoken(this, *document_, QString(), refused);
    (document_->*what)();
}

// ------------------------------------------------------------- map menu

bool TForm1::OpenMap(const QString &fileName)
{
    return files_->open(fileName);
}

void TForm1::openMapFile(const QString &fileName)
{
    files_->openNamed(fileName);
}

bool TForm1::SaveMap(const QString &fileName)
{
    return files_->saveTo(fileName, MapDocument::SaveMode::WriteOver);
}

MapFileDialog *TForm1::openDialog()
{
    return files_->openDialog();
}

MapFileDialog *TForm1::saveDialog()
{
    return files_->saveDialog();
}

bool TForm1::askToSave()
{
    return files_->askToSave();
}

void TForm1::OpenDialog1CanClose(const QString &fileName)
{
    files_->openNamed(fileName);
}

void TForm1::SaveDialog1CanClose(const QString &fileName)
{
    files_->saveChosen(fileName);
}

void TForm1::N2Click()
{
    // Unless the user wanted the map kept and it was not saved: the empty
    // level 1, nothing to recover.
    if (askToSave())
        document_->newMap();
}

void TForm1::N8Click()
{
    files_->openCommand();
}

void TForm1::N3Click()
{
    files_->saveCommand();
}

void TForm1::N4Click()
{
    files_->saveAsCommand();
}

void TForm1::N5Click()
{
    close();
}

void TForm1::N7Click()
{
    emit aboutRequested();
}

void TForm1::FormCloseQuery(bool &CanClose)
{
    // A disabled editor (About is up) is not closed under it.
    CanClose = isEnabled() && askToSave();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    if (canClose)
        emit closed();
}

void TForm1::openHelpMenu()
{
    if (takesInput())
        ui->MainMenu1->setActiveAction(ui->N6->menuAction());
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->Label1 && type == QEvent::MouseButtonDblClick && takesInput()) {
        emit organiserRequested();
        return true;
    }
    if (type == QEvent::KeyPress && watched == ui->MainMenu1 && ui->MainMenu1->activeAction() &&
        static_cast<QKeyEvent *>(event)->text() == QLatin1String("?")) {
        ui->MainMenu1->setActiveAction(ui->N6->menuAction());
        return true;
    }
    // The second press of a double click comes as a double click.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press && type != QEvent::MouseButtonRelease)
        return QMainWindow::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const bool left = mouse->button() == Qt::LeftButton;
    // The window's own event comes first, with the position as the system
    // gave it: between whole pixels where it is so (a cell's last device
    // pixel at 200 % is at 199.5). Qt rounds it to find the widget, which
    // would hand such a point to the next cell; the cell it belongs to is the
    // one drawn at the position rounded down. A left release belongs to the
    // cell where the press began, a right or middle one to the cell under the
    // pointer, wherever the press began.
    if (windowHandle() && watched == static_cast<QObject *>(windowHandle())) {
        MyImage *under = isEnabled() ? cellAt(mouse->position()) : nullptr;
        if (press) {
            routing_ = false;
            if (left)
                pressedCell_ = under;
        } else {
            routing_ = true;
            routed_ = left ? pressedCell_.data() : under;
            routedAt_ = mouse->position();
            if (left)
                pressedCell_ = nullptr;
        }
        return false;
    }
    if (press || !watched->isWidgetType())
        return QMainWindow::eventFilter(watched, event);
    const auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != this || !widget->isEnabled())
        return QMainWindow::eventFilter(watched, event);
    // Qt sends the release to the widget where the press began.
    const bool onCell = qobject_cast<const MyImage *>(widget);
    if (routing_) {
        routing_ = false;
        if (MyImage *target = routed_.data()) {
            target->release(mouse->button(), mouse->modifiers(), target->mapFrom(this, routedAt_));
            return true;
        }
        return onCell;
    }
    // A release sent to a widget without the window's (as a test sends it):
    // a cell takes a left one itself.
    if (left)
        return QMainWindow::eventFilter(watched, event);
    if (MyImage *target = cellAt(mapFromGlobal(mouse->globalPosition()))) {
        target->release(mouse->button(), mouse->modifiers(), target->mapFromGlobal(mouse->globalPosition()));
        return true;
    }
    return onCell;
}

MyImage *TForm1::cellAt(const QPointF &inWindow) const
{
    const QPointF local = grid_->mapFrom(this, inWindow);
    const QPoint at(qFloor(local.x()), qFloor(local.y()));
    const QRect cells = grid_->cellsRect();
    if (!cells.contains(at))
        return nullptr;
    return cell((at.x() - cells.left()) / TileList::Size + 1, (at.y() - cells.top()) / TileList::Size + 1);
}

bool TForm1::takesInput() const
{
    return isVisible() && isEnabled() && !QApplication::activeModalWidget() && !(Form2 && Form2->isVisible());
}

// ------------------------------------------------------------ undo and redo

void TForm1::undoStep()
{
    historyStep(false);
}

void TForm1::redoStep()
{
    historyStep(true);
}

void TForm1::historyStep(bool redo)
{
    // Nothing while About, a dialog or a message box is open.
    if (!takesInput())
        return;
    if (!(redo ? undoStack()->canRedo() : undoStack()->canUndo())) {
        announce(this, redo ? QStringLiteral("Нечего повторять") : QStringLiteral("Нечего отменять"));
        return;
    }
    const SpokenChange spoken(this, *document_, redo ? QStringLiteral("Повторено") : QStringLiteral("Отменено"));
    redo ? document_->redo() : document_->undo();
}
