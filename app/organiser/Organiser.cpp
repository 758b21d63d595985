/*
 * Runs the organiser window: a list of the document's levels, a menu of commands on the selected
 * ones, and a dock with what the checks found. A command reads the selection as sorted level
 * numbers, has the document make the change, and announces the outcome. Commands that add or move
 * levels select them only after the document's call, because a reset of the model selects the
 * level on screen instead. Drops and menu commands meet in the same methods, so the limits on the
 * number of levels are kept in putIn() and takeOut().
 */
#include "Organiser.h"

#include "FormCommon.h"
#include "Herald.h"
#include "HistoryKeys.h"
#include "LevelListModel.h"
#include "LevelTransfer.h"
#include "LocalPath.h"
#include "MapDocument.h"
#include "MapFileDialog.h"
#include "errors.h"
#include "levelops.h"
#include "mapfile.h"
#include "russian.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QUndoStack>

using namespace varlush;

// ------------------------------------------------------------- the list

LevelListView::LevelListView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static); // drags carry the levels, not the icons
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setSpacing(4);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAccessibleName(QStringLiteral("Уровни"));
}

// Gives the number of the level that a drop at `pos` goes after, 0 meaning before the first. Row r
// is level r + 1, so the row itself already means "before this level": on level 5 (row 4) the left
// half gives 4 and the right half 5.
int LevelListView::dropAfter(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return model() ? model()->rowCount() : 0; // past the last one
    // On its left half: before it.
    const QRect rect = visualRect(index);
    return pos.x() < rect.center().x() ? index.row() : index.row() + 1;
}

bool LevelListView::event(QEvent *event)
{
    // The list takes Ctrl+C, Ctrl+arrows, Delete and others for itself; the
    // window's commands on those keys come first.
    if (event->type() == QEvent::ShortcutOverride) {
        const QKeySequence key(static_cast<QKeyEvent *>(event)->keyCombination());
        for (const QAction *action : window()->findChildren<QAction *>())
            if (action->isEnabled() && action->shortcuts().contains(key)) {
                // An ignored override lets Qt go on to match the key as a shortcut; an accepted
                // one would send the key to the list. Disabled actions are passed over above,
                // which leaves their keys to the list.
                event->ignore();
                return true;
            }
    }
    return QListView::event(event);
}

void LevelListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // Qt tells screen readers of the list, not of its current level, when
    // the list gets the focus (as the window opens): once Qt has told of the
    // list, the level is told too.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call is queued, so by the time it runs the focus may have moved on or the
                // list may have no current level.
                if (!hasFocus() || !currentIndex().isValid())
                    return;
                QAccessibleEvent notice(this, QAccessible::Focus);
                notice.setChild(currentIndex().row());
                QAccessible::updateAccessibility(&notice);
            },
            Qt::QueuedConnection);
}

void LevelListView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class goes first and may turn the drag down, since the model's items take no drops.
    // Accepting afterwards lets a drop land on a level too, where dropAfter() chooses the side.
    QListView::dragMoveEvent(event);
    if (event->mimeData()->hasFormat(levelsMimeType()) || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void LevelListView::dropEvent(QDropEvent *event)
{
    // The base class is not called here, so the model is not asked to insert anything: the window
    // makes the change in answer to the signals.
    const int after = dropAfter(event->position().toPoint());
    if (event->source() == this) {
        emit movedTo(after);
        // Done here: the list's own drag must not take rows out after it.
        event->setDropAction(Qt::CopyAction);
    } else {
        // The data belongs to the drag, so a receiver has to read it before the signal returns and
        // must not keep the pointer.
        emit droppedAfter(event->mimeData(), after);
        event->setDropAction(Qt::CopyAction);
    }
    event->accept();
}

// ----------------------------------------------------------- the window

Organiser::Organiser(MapDocument *document, QWidget *parent)
    : QMainWindow(parent, Qt::Window), document_(document), model_(new LevelListModel(document, this)),
      list_(new LevelListView(this)), checksDock_(new QDockWidget(QStringLiteral("Проверка"), this)),
      checks_(new QListWidget(checksDock_))
{
    setWindowTitle(QStringLiteral("Уровни"));
    setObjectName(QStringLiteral("Organiser"));
    applyFormFont(this);
    list_->setModel(model_);
    const int picture = LevelListModel::CellPixels;
    list_->setIconSize(QSize(Columns * picture, Rows * picture));
    // The grid leaves room below the picture for one line of text, the level's number, and 10
    // pixels for the gaps.
    list_->setGridSize(QSize(Columns * picture + 10, Rows * picture + list_->fontMetrics().height() + 10));
    setCentralWidget(list_);
    buildMenu();
    connect(list_, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { goToLevel(index.row() + 1); });
    // With Shift or Ctrl held, a click only extends or alters the selection and leaves the editor
    // at its level.
    connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (!(QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
            goToLevel(index.row() + 1);
    });
    connect(list_, &LevelListView::movedTo, this, &Organiser::moveSelected);
    connect(list_, &LevelListView::droppedAfter, this, [this](const QMimeData *data, int after) {
        insertFrom(data, after, QStringLiteral("Вставлен|Вставлены"));
    });
    // After the list was made anew (an undo, a redo, the editor's command):
    // the level on screen is the current one.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        const int shown = document_->levels().Level();
        list_->selectionModel()->setCurrentIndex(model_->index(shown - 1), QItemSelectionModel::ClearAndSelect);
    });
    checks_->setAccessibleName(QStringLiteral("Найденное проверкой"));
    checksDock_->setObjectName(QStringLiteral("Checks"));
    checksDock_->setWidget(checks_);
    checksDock_->setFeatures(QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::BottomDockWidgetArea, checksDock_);
    checksDock_->hide();
    connect(checks_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const int level = item->data(Qt::UserRole).toInt();
        goToLevel(level);
        selectLevels(level, level);
    });
    // While the dock is hidden the findings may grow stale, which does no harm: showChecks() fills
    // the list again whenever it opens the dock.
    connect(document_, &MapDocument::modified, this, [this] {
        if (checksDock_->isVisible())
            refreshChecks();
    });
    // The handler of modelReset has not run yet, so the first selection is made by hand.
    selectLevels(document_->levels().Level(), document_->levels().Level());
    // All 99 levels, 8 in a row, without scrolling.
    const QSize cell = list_->gridSize();
    // The scroll bar's width is counted in even if none shows, so that its appearing would not
    // push the eighth level of a row to the next.
    const int margin = 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    // 99 levels at 8 a row fill 12 rows and put 3 levels in a 13th.
    resize(8 * cell.width() + margin, 13 * cell.height() + margin + menuBar()->sizeHint().height());
}

void Organiser::buildMenu()
{
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Правка"));
    // Makes one menu entry with its keys. The actions hang below the window's menu bar, which is
    // how LevelListView::event() finds them and leaves their keys to them; the window context
    // makes the keys work wherever the focus is in this window.
    const auto add = [this, edit](const QString &text, QList<QKeySequence> keys, void (Organiser::*what)()) {
        QAction *action = edit->addAction(text, this, what);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        return action;
    };
    add(QStringLiteral("&Отменить"), undoKeys(), &Organiser::undo);
    add(QStringLiteral("&Повторить"), redoKeys(), &Organiser::redo);
    edit->addSeparator();
    add(QStringLiteral("&Вырезать"), {QKeySequence(Qt::CTRL | Qt::Key_X)}, &Organiser::cutSelected);
    add(QStringLiteral("&Копировать"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, &Organiser::copySelected);
    add(QStringLiteral("Вст&авить"), {QKeySequence(Qt::CTRL | Qt::Key_V)}, &Organiser::paste);
    add(QStringLiteral("Вставить из &файла…"), {}, &Organiser::pasteFromFile);
    edit->addSeparator();
    add(QStringLiteral("&Дублировать"), {QKeySequence(Qt::CTRL | Qt::Key_D)}, &Organiser::duplicateSelected);
    add(QStringLiteral("Вставить &пустой уровень"), {QKeySequence(Qt::Key_Insert)}, &Organiser::insertEmpty);
    add(QStringLiteral("&Удалить"), {QKeySequence(Qt::Key_Delete)}, &Organiser::deleteSelected);
    edit->addSeparator();
    add(QStringLiteral("Сдвинуть &назад"), {QKeySequence(Qt::CTRL | Qt::Key_Up)}, &Organiser::moveUp);
    add(QStringLiteral("Сдвинуть в&перёд"), {QKeySequence(Qt::CTRL | Qt::Key_Down)}, &Organiser::moveDown);
    edit->addSeparator();
    add(QStringLiteral("Отразить слева &направо"), {QKeySequence(Qt::CTRL | Qt::Key_H)}, &Organiser::mirrorLeftRight);
    add(QStringLiteral("Отразить сверху &вниз"), {QKeySequence(Qt::CTRL | Qt::Key_J)}, &Organiser::mirrorTopBottom);
    add(QStringLiteral("Пов&ернуть на 180°"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, &Organiser::turnHalf);
    QMenu *check = menuBar()->addMenu(QStringLiteral("Пр&оверка"));
    QAction *run = check->addAction(QStringLiteral("&Проверить уровни"), this, &Organiser::showChecks);
    run->setShortcut(QKeySequence(Qt::Key_F7));
}

// The numbers come out ascending, whatever order they were selected in. The binary search in
// moveSelected(), the runs in levelsPhrase() and the uses of front() and back() as lowest and
// highest level depend on it.
std::vector<int> Organiser::selectedLevels() const
{
    std::vector<int> levels;
    for (const QModelIndex &index : list_->selectionModel()->selectedIndexes())
        levels.push_back(index.row() + 1);
    std::sort(levels.begin(), levels.end());
    return levels;
}

void Organiser::selectLevels(int first, int last)
{
    QItemSelectionModel *selection = list_->selectionModel();
    // Moves the current level without touching the selection; the next call then replaces the
    // selection in one step. `first` and `last` are level numbers, both included.
    selection->setCurrentIndex(model_->index(first - 1), QItemSelectionModel::NoUpdate);
    selection->select(QItemSelection(model_->index(first - 1), model_->index(last - 1)),
                      QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(model_->index(first - 1));
}

QString Organiser::levelsPhrase(const std::vector<int> &levels, bool capital)
{
    // Joins neighbouring numbers into runs, for which `levels` must be ascending: 3, 4, 5, 9 gives
    // "уровни 3–5, 9". The first run starts at 3 and grows while the next number is one higher;
    // the second begins at 9 and stays single.
    QStringList runs;
    for (std::size_t i = 0; i < levels.size();) {
        std::size_t j = i;
        while (j + 1 < levels.size() && levels[j + 1] == levels[j] + 1)
            ++j;
        runs << (j == i ? QString::number(levels[i]) : QStringLiteral("%1–%2").arg(levels[i]).arg(levels[j]));
        i = j + 1;
    }
    const QString noun = levels.size() == 1 ? QStringLiteral("уровень") : QStringLiteral("уровни");
    const QString phrase = noun + QLatin1Char(' ') + runs.join(QStringLiteral(", "));
    return capital ? phrase.left(1).toUpper() + phrase.mid(1) : phrase;
}

namespace {

// "Вставлен|Вставлены" and the levels: the verb's form for one or several.
QString said(const QString &forms, const std::vector<int> &levels)
{
    const QStringList both = forms.split(QLatin1Char('|'));
    // value() gives an empty string for a form that is not there, so `forms` needs both, parted by
    // the bar, wherever several levels may be named.
    return both.value(levels.size() == 1 ? 0 : 1) + QLatin1Char(' ') + Organiser::levelsPhrase(levels, false);
}

std::vector<int> range(int first, int count)
{
    // A count of zero or less gives an empty list. range(5, 3) is 5, 6, 7.
    std::vector<int> levels(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        levels[std::size_t(i)] = first + i;
    return levels;
}

} // namespace

void Organiser::refuse(const QString &why)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), why, QMessageBox::Ok, this);
    box.exec();
}

void Organiser::goToLevel(int level)
{
    document_->goToLevel(level);
}

// Moves the selected levels, as one block, to stand after level `after`, counted before the move;
// 0 puts them in front. Drops and the two menu commands for moving all come here.
void Organiser::moveSelected(int after)
{
    const std::vector<int> levels = selectedLevels();
    if (levels.empty())
        return;
    // After a level that moves too: after the nearest one before it that stays.
    while (after > 0 && std::binary_search(levels.begin(), levels.end(), after))
        --after;
    // False is taken to mean that the order would stay as it is, so the selection is left alone
    // and the user only hears why nothing moved.
    if (!document_->moveLevels(levels, after)) {
        announce(this, QStringLiteral("Уровни уже на этом месте"));
        return;
    }
    // Finds the block's new first number: the place behind `after`, less one for each moved level
    // that stood before it. Levels 2 and 3 moved after 6 start at 7 - 2 = 5 and end at 6.
    int first = after + 1;
    for (const int level : levels)
        first -= level <= after ? 1 : 0;
    selectLevels(first, first + int(levels.size()) - 1);
    // The moved levels and `after` are both named by the numbers they had before the move.
    announce(this, levelsPhrase(levels, true) +
                       (levels.size() == 1 ? QStringLiteral(" перенесён ") : QStringLiteral(" перенесены ")) +
                       (after ? QStringLiteral("после %1").arg(after) : QStringLiteral("в начало")));
}

// The target is two below the first selected level: level 5 goes after 3 and becomes 4. For levels
// 1 and 2 this is held at 0, the front. A selection with gaps closes up: 3 and 6 go after 1 and
// become 2 and 3.
void Organiser::moveUp()
{
    const std::vector<int> levels = selectedLevels();
    if (!levels.empty())
        moveSelected(std::max(levels.front() - 2, 0));
}

// The target is one above the last selected level: level 5 goes after 6. At the end of the map it
// is held at the last level, which is itself selected, so moveSelected() steps back to the nearest
// level that stays.
void Organiser::moveDown()
{
    const std::vector<int> levels = selectedLevels();
    if (!levels.empty())
        moveSelected(std::min(levels.back() + 1, document_->levels().LevelCount()));
}

// Puts whole levels into the map so that the first of them gets number `at`, from 1 to one past
// the last. `done` holds the two verb forms for said(). False means that nothing was put in.
bool Organiser::putIn(int at, const std::vector<Code> &codes, const QString &stepText, const QString &done)
{
    const int count = int(codes.size() / CellsPerLevel);
    const int have = document_->levels().LevelCount();
    // Checked before the document is asked, so that the message can tell how many levels there are
    // and how many were to come.
    if (have + count > MaxLevels) {
        refuse(QStringLiteral("В карте может быть не больше %1 уровней, а в ней уже %2: %3 не поместится.")
                   .arg(MaxLevels)
                   .arg(have)
                   .arg(QString::fromStdString(countOf(count, {"уровень", "уровня", "уровней"}))));
        return false;
    }
    if (!document_->addLevels(at, codes, stepText))
        return false;
    // The new levels have the numbers from `at` on, and they are selected so that the next command
    // applies to them.
    selectLevels(at, at + count - 1);
    announce(this, said(done, range(at, count)));
    return true;
}

// The copies stand together behind the last selected level, not each beside its original: copies
// of 2 and 5 become 6 and 7.
void Organiser::duplicateSelected()
{
    const std::vector<int> levels = selectedLevels();
    if (!levels.empty())
        putIn(levels.back() + 1, codesOf(document_->levels(), levels), QStringLiteral("Дублировать"),
              QStringLiteral("Добавлена копия:|Добавлены копии:"));
}

void Organiser::insertEmpty()
{
    const std::vector<int> levels = selectedLevels();
    // An empty level goes before the first selected one, whereas pasted levels go after the last.
    // With nothing selected it goes to the end.
    const int at = levels.empty() ? document_->levels().LevelCount() + 1 : levels.front();
    putIn(at, std::vector<Code>(CellsPerLevel, 0), QStringLiteral("Вставить пустой уровень"),
          QStringLiteral("Вставлен пустой|Вставлены пустые"));
}

void Organiser::deleteSelected()
{
    takeOut(false);
}

void Organiser::cutSelected()
{
    takeOut(true);
}

// Cutting and deleting differ only in the clipboard and the wording.
void Organiser::takeOut(bool cut)
{
    const std::vector<int> levels = selectedLevels();
    if (levels.empty())
        return;
    // A map keeps at least one level, so a selection of them all is refused before the clipboard
    // or the document is touched.
    if (int(levels.size()) >= document_->levels().LevelCount()) {
        refuse(cut ? QStringLiteral("Все уровни вырезать нельзя: в карте должен остаться хотя бы один.")
                   : QStringLiteral("Все уровни удалить нельзя: в карте должен остаться хотя бы один."));
        return;
    }
    // Copied before the deletion, while these numbers still name these levels. The clipboard takes
    // ownership of the data object.
    if (cut)
        QGuiApplication::clipboard()->setMimeData(levelsMimeData(codesOf(document_->levels(), levels)));
    document_->deleteLevels(levels);
    announce(this, said(cut ? QStringLiteral("Вырезан|Вырезаны") : QStringLiteral("Удалён|Удалены"), levels));
}

void Organiser::copySelected()
{
    const std::vector<int> levels = selectedLevels();
    if (levels.empty())
        return;
    QGuiApplication::clipboard()->setMimeData(levelsMimeData(codesOf(document_->levels(), levels)));
    announce(this, said(QStringLiteral("Скопирован|Скопированы"), levels));
}

// Reads levels out of clipboard or drag data and puts them in after level `after`, 0 being the
// front. Data without levels ends in a message, and the map stays as it was.
bool Organiser::insertFrom(const QMimeData *data, int after, const QString &done)
{
    std::vector<Code> codes;
    try {
        codes = levelsFrom(data);
    } catch (const MapError &e) {
        // The full stop is added here because the parser's message is set into a sentence.
        refuse(QStringLiteral("Здесь нет уровней: %1.").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // putIn() wants the number of the first new level, which is one more than the level it
    // follows.
    return putIn(after + 1, codes, QStringLiteral("Вставить"), done);
}

void Organiser::paste()
{
    const std::vector<int> levels = selectedLevels();
    const int after = levels.empty() ? document_->levels().LevelCount() : levels.back();
    insertFrom(QGuiApplication::clipboard()->mimeData(), after, QStringLiteral("Вставлен|Вставлены"));
}

void Organiser::pasteFromFile()
{
    const std::vector<int> levels = selectedLevels();
    // The place is settled before the dialog opens: after the last selected level, or at the end
    // if none is selected.
    const int after = levels.empty() ? document_->levels().LevelCount() : levels.back();
    std::vector<Code> codes;
    QString error;
    // The handler runs while the dialog is closing and leaves its result in `codes` or `error`.
    // Both are declared before the dialog, so the references it holds outlive it.
    MapFileDialog dialog(this, QStringLiteral("Вставить из файла"), [&](const QString &name) {
        // Caught inside the handler, so that no exception passes through Qt's code; the message
        // waits in `error` until the dialog has closed.
        try {
            codes = MapSnapshot::of(readMap(toLocalPath(name), Streams::Refused)).codes;
        } catch (const MapError &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Карты Варлуша (*.mp)"), QStringLiteral("Все файлы (*)")});
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!error.isEmpty()) {
        refuse(error + QLatin1Char('.'));
        return;
    }
    // Without any codes there is nothing to put in, and putIn() would select and announce an empty
    // range.
    if (!codes.empty())
        putIn(after + 1, codes, QStringLiteral("Вставить из файла"), QStringLiteral("Вставлен|Вставлены"));
}

namespace {

// Turns an operation that returns a new level into a function that rewrites a level's codes in
// place, as changeSelected() needs. The operation is a template argument because a plain function
// pointer cannot carry it along.
template <LevelCodes (*Operation)(const LevelCodes &)> void changed(Code *codes)
{
    // The result is complete before any of it is copied back, so the operation does not read cells
    // that were already overwritten.
    const LevelCodes after = Operation(levelCodes(codes));
    std::copy(after.begin(), after.end(), codes);
}

} // namespace

void Organiser::changeSelected(void (*change)(Code *), const QString &stepText, const QString &done)
{
    const std::vector<int> levels = selectedLevels();
    if (levels.empty())
        return;
    // A level can come out the same, for example one that is its own mirror image. If the document
    // reports no change, the user is told so rather than that the levels were mirrored or turned.
    if (!document_->changeLevels(levels, change, stepText)) {
        announce(this, QStringLiteral("Уровни от этого не меняются"));
        return;
    }
    announce(this, said(done, levels));
}

void Organiser::mirrorLeftRight()
{
    // The namespace has to be written out: inside this class the bare name would find the method,
    // not the operation on codes. The same goes for the two below.
    changeSelected(changed<varlush::mirrorLeftRight>, QStringLiteral("Отразить слева направо"),
                   QStringLiteral("Отражён слева направо|Отражены слева направо"));
}

void Organiser::mirrorTopBottom()
{
    changeSelected(changed<varlush::mirrorTopBottom>, QStringLiteral("Отразить сверху вниз"),
                   QStringLiteral("Отражён сверху вниз|Отражены сверху вниз"));
}

void Organiser::turnHalf()
{
    changeSelected(changed<varlush::turnHalf>, QStringLiteral("Повернуть на 180°"),
                   QStringLiteral("Повёрнут на 180°|Повёрнуты на 180°"));
}

void Organiser::showChecks()
{
    checksDock_->show();
    // Filled here in any case, since changes made while the dock was hidden did not refresh it.
    // The count announced below is then up to date.
    refreshChecks();
    checks_->setFocus();
    announce(this, checks_->count() ? QStringLiteral("Найдено: %1").arg(checks_->count())
                                    : QStringLiteral("Ошибок не найдено"));
}

void Organiser::refreshChecks()
{
    checks_->clear();
    for (const LevelFinding &finding : checkLevels(document_->levels())) {
        // Given the list as its parent, the item adds itself to it and belongs to it, so the
        // clear() above deletes it at the next refresh.
        auto *item = new QListWidgetItem(QString::fromStdString(describeFinding(finding)), checks_);
        // The level's number travels with the item, and the handler of itemActivated reads it back
        // to go there.
        item->setData(Qt::UserRole, finding.level);
    }
}

void Organiser::undo()
{
    historyStep(false);
}

void Organiser::redo()
{
    historyStep(true);
}

void Organiser::historyStep(bool redo)
{
    QUndoStack *stack = document_->undoStack();
    if (!(redo ? stack->canRedo() : stack->canUndo())) {
        announce(this, redo ? QStringLiteral("Нечего повторять") : QStringLiteral("Нечего отменять"));
        return;
    }
    // Read before the step is taken: afterwards the stack's texts name the neighbouring steps, not
    // this one.
    const QString text = redo ? stack->redoText() : stack->undoText();
    redo ? document_->redo() : document_->undo();
    announce(this, (redo ? QStringLiteral("Повторено: ") : QStringLiteral("Отменено: ")) + text);
}
