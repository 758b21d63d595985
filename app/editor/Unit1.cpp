#include "Unit1.h"
#include "ui_Unit1.h"

#include "CellGrid.h"
#include "EditorAccessible.h"
#include "FormCommon.h"
#include "LockWait.h"
#include "MapFileDialog.h"
#include "Recovery.h"
#include "Unit2.h"
#include "mapfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QtMath>

#include <chrono>

using namespace varlush;

TForm1 *Form1 = nullptr;

// ----------------------------------------------------------------- TForm1

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), ui(new Ui::TForm1)
{
    ui->setupUi(this);
    applyFormFont(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    document_ = new MapDocument(this);
    connect(document_, &MapDocument::levelShown, this, &TForm1::showLevel);
    connect(document_, &MapDocument::cellChanged, this, &TForm1::showCell);
    FormCreate();
    setUpUndo();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnFirstShow(this);
    ui->Button6->setFocus();
    // As on the original platform, only a left press puts the focus on a button.
    for (QWidget *button : {ui->Button4, ui->Button5, ui->Button1, ui->Button6, ui->Button7})
        takeFocusOnLeftPressOnly(button);
    setAcceptDrops(true);
    // Sees the order to quit that ends a session (commitData), and the
    // releases that belong to a cell (eventFilter).
    qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
    // The record stays for a crash; the document goes with the window's
    // children, after the keeper stopped watching it.
    recovery_.reset();
    QObject::disconnect(document_, nullptr, this, nullptr);
    delete ui;
}

void TForm1::FormCreate()
{
    // The cells' parent covers the client area, so that the cells are placed
    // as on the window; it is the last tab stop.
    const QRect cellsArea(0, 25, TileList::Size * Columns, TileList::Size * Rows);
    grid_ = new CellGrid(ui->ClientArea, cellsArea, [this](int column, int row) { return cell(column, row); });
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

void TForm1::MouseUp(MyImage *Sender, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (X > 350 || Y > 250)
        return;
    const int row = rowOfCell(Sender->Tag);
    const int column = columnOfCell(Sender->Tag);
    // Advances the cell; the document's notice shows its new picture.
    const SpokenChange spoken(this, levels());
    document_->advanceCell(column, row);
}

// ------------------------------------------------------------ level toolbar

void TForm1::Button4Click()
{
    const SpokenChange spoken(this, levels(), QString(), QStringLiteral("Других уровней нет"));
    document_->previousLevel();
}

void TForm1::Button5Click()
{
    const SpokenChange spoken(this, levels(), QString(), QStringLiteral("Других уровней нет"));
    document_->nextLevel();
}

void TForm1::Button1Click()
{
    // Every cell of the level on screen now holds 0: each shows picture 0.
    const SpokenChange spoken(this, levels());
    document_->clearLevel();
}

void TForm1::Button6Click()
{
    const SpokenChange spoken(this, levels(), QString(), QStringLiteral("Уровней больше не добавить"));
    document_->addLevel();
}

void TForm1::Button7Click()
{
    const SpokenChange spoken(this, levels(), QString(), QStringLiteral("Единственный уровень не удаляется"));
    document_->deleteLevel();
}

// ------------------------------------------------------------- map files

void TForm1::showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message + QLatin1Char('.'),
                    QMessageBox::Ok, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this);
    box.exec();
}

bool TForm1::OpenMap(const QString &fileName)
{
    const std::string path = toLocalPath(fileName);
    // Taken before reading: a file changed while it is read is one the next
    // save asks about.
    const FileStamp stamp = stampOf(path);
    LevelSet read;
    try {
        // Only files: a pipe or a device picked in the dialog would hold
        // the window until something appeared at its other end. The map
        // read comes with the file's name as its own.
        read = readMap(path, Streams::Refused);
    } catch (const MapError &e) {
        showError(QString::fromUtf8(e.what()));
        return false;
    }
    // Shows level 1 of the map read, which is its file's.
    document_->open(read, stamp);
    return true;
}

bool TForm1::SaveMap(const QString &fileName)
{
    return saveTo(fileName, false);
}

bool TForm1::saveTo(const QString &fileName, bool checkOthers)
{
    for (;;) {
        MapDocument::SaveResult result;
        try {
            // The window goes on repainting while another program holds the
            // file, and the user may call the save off.
            LockWait wait(this, fileName);
            result = document_->save(toLocalPath(fileName), checkOthers, wait.waiter());
        } catch (const FileBusyError &e) {
            // Called off by the user: the map stays unsaved, nothing to say.
            if (e.reason() != FileBusyError::Reason::Cancelled)
                showError(QString::fromUtf8(e.what()));
            return false;
        } catch (const MapError &e) {
            showError(QString::fromUtf8(e.what()));
            return false;
        }
        if (result == MapDocument::SaveResult::Saved)
            return true;
        QuestionBox box(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this,
                        QStringLiteral("Файл «%1» изменила другая программа после того, как редактор его открыл или "
                                       "сохранил.\n\nЗаписать карту поверх него?")
                            .arg(shownPath(fileName)),
                        QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return false;
        checkOthers = false;
    }
}

MapFileDialog *TForm1::openDialog()
{
    auto *dialog =
        new MapFileDialog(this, QStringLiteral("Открыть"), [this](const QString &name) { OpenDialog1CanClose(name); });
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters({QStringLiteral("Карты Варлуша (*.mp)"), QStringLiteral("Все файлы (*)")});
    return dialog;
}

MapFileDialog *TForm1::saveDialog()
{
    auto *dialog = new MapFileDialog(this, QStringLiteral("Сохранить как"),
                                     [this](const QString &name) { SaveDialog1CanClose(name); });
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilters({QStringLiteral("Карты Варлуша (*.mp)")});
    return dialog;
}

int TForm1::runFileDialog(MapFileDialog *dialog, FileDialogMemory &memory)
{
    const QPointer<QWidget> focus = focusWidget();
    dialog->recall(memory);
    const int result = dialog->exec();
    dialog->keep(memory, result == QDialog::Accepted);
    // Each run gets a dialog of its own: one shown again leaves its name
    // completion list on screen when it closes.
    delete dialog;
    // Where the focus goes when a dialog closes is the window manager's
    // choice; after an error box over the dialog it may go nowhere.
    if (isVisible()) {
        activateWindow();
        if (focus)
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return result;
}

void TForm1::OpenDialog1CanClose(const QString &fileName)
{
    openMapFile(fileName);
}

void TForm1::openMapFile(const QString &fileName)
{
    QString name = fileName;
    // A name typed without an extension means that file if it exists, and
    // otherwise the map of that name.
    if (QFileInfo(name).suffix().isEmpty() && !localFileExists(name))
        name += QStringLiteral(".mp");
    OpenMap(name);
}

void TForm1::SaveDialog1CanClose(const QString &fileName)
{
    // Written over the current file after the save question: as Save would.
    savedByLastDialog_ = saveTo(fileName, checkOverwriteInDialog_ && toLocalPath(fileName) == levels().MapFileName());
}

bool TForm1::runSaveDialog(bool proposeCurrent)
{
    savedByLastDialog_ = false;
    // The dialog proposes the full path confirmed last time; after the save
    // question, the map's own file, which is what the question offers to save.
    SaveDialog1 = saveDialog();
    if (proposeCurrent && !levels().MapFileName().empty()) {
        const QFileInfo current(fromLocalPath(levels().MapFileName()));
        FileDialogMemory proposal = saveMemory_;
        proposal.fileName = current.absoluteFilePath();
        const int result = runFileDialog(SaveDialog1, proposal);
        // The dialog's memory keeps its folder, columns and size, and its
        // name only when one was confirmed.
        if (result == QDialog::Accepted)
            saveMemory_ = proposal;
        else {
            saveMemory_.state = proposal.state;
            saveMemory_.size = proposal.size;
        }
    } else {
        runFileDialog(SaveDialog1, saveMemory_);
    }
    return savedByLastDialog_;
}

bool TForm1::askToSave()
{
    QuestionBox box(this, QStringLiteral("Сохранить изменения в текущем файле?"), QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: {
        checkOverwriteInDialog_ = true;
        const bool saved = runSaveDialog(true);
        checkOverwriteInDialog_ = false;
        return saved;
    }
    case QMessageBox::No: return true;
    default: return false; // called off
    }
}

// ------------------------------------------------------------- map menu

void TForm1::N2Click()
{
    if (!askToSave())
        return; // the user wanted the map kept, and it was not saved
    // Shows the empty level 1: nothing to recover.
    document_->newMap();
}

void TForm1::N8Click()
{
    OpenDialog1 = openDialog();
    runFileDialog(OpenDialog1, openMemory_);
}

void TForm1::N3Click()
{
    if (!levels().MapFileName().empty())
        saveTo(fromLocalPath(levels().MapFileName()), true);
    else
        runSaveDialog();
}

void TForm1::N4Click()
{
    runSaveDialog();
}

void TForm1::N5Click()
{
    close();
}

void TForm1::N7Click()
{
    // Disabling drops the focus; it comes back where it was.
    const QPointer<QWidget> focus = focusWidget();
    setEnabled(false);
    Form2->showAbout(this);
    setEnabled(true);
    if (sessionEnding_)
        return; // closed for the end of the session while About was open
    show();
    raise();
    activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The session's end was allowed (commitData) and ordered: nothing to ask.
    if (sessionEnding_) {
        event->accept();
        if (recovery_)
            recovery_->finish();
        return;
    }
    // A disabled editor (the About window is up) is not closed under it.
    if (!isEnabled() || !askToSave()) {
        event->ignore();
        return;
    }
    event->accept();
    // A normal end leaves nothing to recover.
    if (recovery_)
        recovery_->finish();
}

// The session manager asks before a logout. The save question is asked here,
// once; when the user lets the session end, the order to quit that follows
// (a Quit event, which closes every window) ends the program without asking
// again, also when About is open.
void TForm1::commitData(QSessionManager &manager)
{
    logoutAllowed_ = false;
    if (!isVisible() || !manager.allowsInteraction())
        return;
    if (!askToSave()) {
        manager.cancel();
        return;
    }
    logoutAllowed_ = true;
    manager.release();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit && logoutAllowed_)
        sessionEnding_ = true;
    // Qt sends a release to the widget where the press began. The cells
    // route their own; a right or middle release that began anywhere else in
    // the editor goes to the cell under the pointer too.
    if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() && !qobject_cast<MyImage *>(watched)) {
        const auto *release = static_cast<QMouseEvent *>(event);
        const auto *widget = static_cast<QWidget *>(watched);
        if (release->button() != Qt::LeftButton && widget->window() == this && widget->isEnabled())
            return MyImage::releaseUnderPointer(release);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ------------------------------------------------------------ drag and drop

QString TForm1::droppedMap(const QMimeData *data, Qt::DropActions actions)
{
    // A move would have the source delete the file once it is "moved" here.
    if (!data || !(actions & (Qt::CopyAction | Qt::LinkAction)) || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return QString();
    const QUrl &url = urls.front();
#ifdef Q_OS_WIN
    // file://server/share/... is a network path Windows opens as any other.
    const QString name = url.toLocalFile();
#else
    // A file address may name its host: none, "localhost", or this machine's
    // name, as some file managers write it. Another machine's files are not
    // here to open.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return QString();
    // Its bytes as the address spells them, percent-encoded: a name that is
    // no UTF-8 comes through as it is.
    const QString name =
        fromLocalPath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
    if (name.isEmpty() || isLocalFolder(name))
        return QString();
    return name;
}

bool TForm1::takesDrops() const
{
    return isVisible() && isEnabled() && !QApplication::activeModalWidget() && !(Form2 && Form2->isVisible());
}

bool TForm1::acceptMapDrag(QDropEvent *event) const
{
    if (!takesDrops() || droppedMap(event->mimeData(), event->possibleActions()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    acceptMapDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent *event)
{
    acceptMapDrag(event);
}

void TForm1::dropEvent(QDropEvent *event)
{
    if (!acceptMapDrag(event))
        return;
    // Opened once the drop is over: a message box must not hold the drag's
    // source (a file manager) waiting for the drop to end.
    const QString name = droppedMap(event->mimeData(), event->possibleActions());
    QTimer::singleShot(0, this, [this, name] {
        if (!takesDrops())
            return;
        raise();
        activateWindow();
        openMapFile(name);
    });
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Activated while About is up (a click on the disabled editor): the
    // keyboard goes to About, as it would to a modal window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isEnabled() && Form2 && Form2->isVisible())
        Form2->activateWindow();
}

// ------------------------------------------------------- undo and recovery

void TForm1::setUpUndo()
{
    // Window-wide keys, no menu item: Ctrl+Z undoes, Ctrl+Shift+Z and
    // Ctrl+Y redo, whatever the platform's own lists say besides. A key
    // bound twice would do neither, so each is bound once.
    QList<QKeySequence> undoKeys = QKeySequence::keyBindings(QKeySequence::Undo);
    if (!undoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Z)))
        undoKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QList<QKeySequence> redoKeys;
    for (const QKeySequence &key :
         QKeySequence::keyBindings(QKeySequence::Redo) +
             QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)})
        if (!redoKeys.contains(key) && !undoKeys.contains(key))
            redoKeys << key;
    auto *undo = new QAction(this);
    undo->setShortcuts(undoKeys);
    connect(undo, &QAction::triggered, this, &TForm1::undoStep);
    auto *redo = new QAction(this);
    redo->setShortcuts(redoKeys);
    connect(redo, &QAction::triggered, this, &TForm1::redoStep);
    addActions({undo, redo});
}

void TForm1::undoStep()
{
    // Nothing while About, a dialog or a message box is open.
    if (!takesDrops())
        return;
    if (!undoStack()->canUndo()) {
        announce(this, QStringLiteral("Нечего отменять"));
        return;
    }
    const SpokenChange spoken(this, levels(), QStringLiteral("Отменено"));
    document_->undo();
}

void TForm1::redoStep()
{
    if (!takesDrops())
        return;
    if (!undoStack()->canRedo()) {
        announce(this, QStringLiteral("Нечего повторять"));
        return;
    }
    const SpokenChange spoken(this, levels(), QStringLiteral("Повторено"));
    document_->redo();
}

void TForm1::showLevel()
{
    showLevelIndicator();
    SetMup(levels().Level());
}

void TForm1::showCell(int column, int row)
{
    cell(column, row)->ShowTile(levels().Map(column, row, levels().Level()));
}

void TForm1::beginRecovery()
{
    recovery_ = std::make_unique<RecoveryKeeper>();
    recovery_->onWriteFailed = [this](const QString &file, const QString &why) {
        // Told once the command that failed to write is over.
        QTimer::singleShot(0, this, [this, file, why] {
            warnUnprotected(QStringLiteral("Не удалось записать файл восстановления «%1»: %2.")
                                .arg(QDir::toNativeSeparators(file), why));
        });
    };
    if (!recovery_->start()) {
        const QString why = recovery_->startError();
        recovery_.reset();
        warnUnprotected(QStringLiteral("Файлы восстановления не будут записываться: %1.").arg(why));
        return;
    }
    const std::optional<RecoveryRecord> record = recovery_->offer(this);
    // From now on each change of the document writes its record, the restore
    // first of all.
    recovery_->watch(*document_);
    if (record)
        document_->restore(*record);
}

void TForm1::warnUnprotected(const QString &why)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Информация..."),
                    why + QStringLiteral("\n\nПока карта не сохранена, её правки не защищены от сбоя: "
                                         "если редактор закроется аварийно, они пропадут."),
                    QMessageBox::Ok, QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this);
    box.exec();
}
