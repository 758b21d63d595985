/*
 * Presents the grid of cells to screen readers as a table and puts the map's changes into words. A
 * factory installed at startup gives a MyImage its CellAccessible and a CellGrid its
 * GridAccessible, and the two find each other through Qt's accessible interfaces. levelShown()
 * names the grid and the indicator after the level. SpokenChange lives around a command: it notes
 * the level before, gathers the document's changed signals and, when destroyed, hands the text
 * made by describe() to announce().
 */
#include "EditorAccessible.h"

#include "CellGrid.h"
#include "MyImage.h"
#include "levelset.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeySequence>

#include <utility>

using namespace varlush;

namespace {

// Null when the cell's parent is not a CellGrid; state() allows for that.
CellGrid *gridOf(const MyImage *cell)
{
    return qobject_cast<CellGrid *>(cell->parentWidget());
}

// One cell of the grid: named by its place, it tells what it holds as its
// description (what AT-SPI readers speak after the name) and its value.
// Its role is ListItem, not Cell: for a focused table cell Orca reads the
// whole row whenever the row changes (readFullRowInGUITable, on by default
// and unavoidable from here), so an Up or Down move would speak all seven
// cells; as a list item it speaks the one moved to, name and content, as a
// Left or Right move does. Its place is still told by the table interfaces
// (this one's and the grid's).
class CellAccessible : public QAccessibleWidget, public QAccessibleTableCellInterface {
public:
    explicit CellAccessible(QWidget *cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

    MyImage *cell() const { return static_cast<MyImage *>(object()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return cellPlace(columnOfCell(cell()->Tag), rowOfCell(cell()->Tag));
        case QAccessible::Description:
        case QAccessible::Value: return tileName(cell()->shownIndex());
        default: return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const CellGrid *grid = gridOf(cell());
        s.focusable = true;
        // The keyboard focus belongs to the grid, so a cell counts as focused when the grid has
        // the focus and its cursor is here, whatever the widget's own state says.
        s.focused = grid && grid->hasFocus() && grid->cursorCell() == cell();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a bare void pointer, so the cast must pick the table cell base first:
        // that base lies at another address than the QAccessibleWidget part.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A press advances the cell, as a click or Space does.
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        // Goes through the grid, so that a press raises the same cellActivated signal as Space.
        // The cursor stays where it is.
        if (action == pressAction())
            gridOf(cell())->activate(columnOfCell(cell()->Tag), rowOfCell(cell()->Tag));
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        if (action == pressAction())
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    // Qt counts table columns and rows from 0, the editor from 1: column 7 is told as 6.
    int columnIndex() const override { return columnOfCell(cell()->Tag) - 1; }
    int rowIndex() const override { return rowOfCell(cell()->Tag) - 1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return QAccessible::queryAccessibleInterface(gridOf(cell())); }
};

// The grid: a table of 6 rows and 7 columns of cells, named after the level
// on screen (levelShown). Its children are the 42 cells in the order of their
// numbers; nothing can be selected.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(QWidget *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    CellGrid *grid() const { return static_cast<CellGrid *>(object()); }

    QRect rect() const override
    {
        // The grid widget itself starts at its parent's top left corner and also spans what lies
        // beside the cells, so only the cells' area is told, in screen coordinates.
        const QRect cells = grid()->cellsRect();
        return QRect(grid()->mapToGlobal(cells.topLeft()), cells.size());
    }

    int childCount() const override { return CellsPerLevel; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= CellsPerLevel)
            return nullptr;
        // Child indexes run from 0 and cell numbers from 1: index 0 is cell 1 and index 41 is cell
        // 42. indexOfChild() goes the other way and must stay its exact inverse.
        return QAccessible::queryAccessibleInterface(grid()->cell(columnOfCell(index + 1), rowOfCell(index + 1)));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = child ? qobject_cast<const MyImage *>(child->object()) : nullptr;
        // A MyImage with another parent is no child of this grid, whatever its Tag, and gives -1
        // as null does.
        return cell && cell->parentWidget() == grid() ? cell->Tag - 1 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The cursor's frame is a child of the grid too, but childAt() passes over widgets that
        // are transparent for mouse events, so the cell under the frame is found.
        auto *cell = qobject_cast<MyImage *>(grid()->childAt(grid()->mapFromGlobal(QPoint(x, y))));
        return cell ? QAccessible::queryAccessibleInterface(cell) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // For Qt the focus widget is the grid; clients are pointed to the cursor's cell instead,
        // in line with the focused state that the cell gives.
        return grid()->hasFocus() ? QAccessible::queryAccessibleInterface(grid()->cursorCell()) : nullptr;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || row >= Rows || column < 0 || column >= Columns)
            return nullptr;
        // Qt passes the row first and counts from 0, while cellNumber() takes the column first and
        // counts from 1. Row 0, column 2 becomes cellNumber(3, 1), less 1 for the child index.
        return child(cellNumber(column + 1, row + 1) - 1);
    }
    int columnCount() const override { return Columns; }
    int rowCount() const override { return Rows; }
    QString columnDescription(int) const override { return QString(); }
    QString rowDescription(int) const override { return QString(); }
    int selectedCellCount() const override { return 0; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {} // the cells are always the same 42
};

} // namespace

namespace {

// Gives the editor's own widgets their accessible objects.
QAccessibleInterface *editorAccessibleFactory(const QString &className, QObject *object)
{
    // Null means that this factory has nothing for the object, and Qt goes on looking. The widget
    // test also makes the static_cast below valid.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Qt asks with the object's own class name and then with those of its base classes, so a class
    // derived from MyImage would get this object too. Qt owns what is returned and deletes it with
    // the widget.
    if (className == QLatin1String(MyImage::staticMetaObject.className()))
        return new CellAccessible(widget);
    if (className == QLatin1String(CellGrid::staticMetaObject.className()))
        return new GridAccessible(widget);
    return nullptr;
}

// Installed as the application starts, before any window exists.
void installEditorAccessibility()
{
    QAccessible::installFactory(editorAccessibleFactory);
}
Q_COREAPP_STARTUP_FUNCTION(installEditorAccessibility)

} // namespace

QString tileName(int code)
{
    switch (code) {
    case 0: return QStringLiteral("пол");
    case 1: return QStringLiteral("большой ящик");
    case 2: return QStringLiteral("четыре маленьких ящика");
    case 3: return QStringLiteral("красное кольцо");
    case 4: return QStringLiteral("человек");
    default: return QStringLiteral("код %1").arg(code);
    }
}

QString levelName(int level, int levelCount)
{
    return QStringLiteral("Уровень %1 из %2").arg(level).arg(levelCount);
}

QString cellPlace(int column, int row)
{
    // The arguments come column first but are spoken row first: cellPlace(3, 2) gives "ряд 2,
    // столбец 3".
    return QStringLiteral("ряд %1, столбец %2").arg(row).arg(column);
}

void levelShown(QWidget *indicator, CellGrid *grid, int level, int levelCount)
{
    // Each sends its name-changed notice when the name changes.
    const QString name = levelName(level, levelCount);
    indicator->setAccessibleName(name);
    grid->setAccessibleName(name);
    // The names are set before this check, so a screen reader started later finds them right.
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(grid, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(0);
    event.setLastRow(Rows - 1);
    event.setFirstColumn(0);
    event.setLastColumn(Columns - 1);
    QAccessible::updateAccessibility(&event);
}

// Whether anyone listens is settled here for the whole command. The document is kept by reference
// and must outlive this object.
SpokenChange::SpokenChange(QWidget *window, const MapDocument &document, QString done, QString refused)
    : window_(window), document_(document), active_(QAccessible::isActive()), done_(std::move(done)),
      refused_(std::move(refused))
{
    // The changes are gathered only when someone listens.
    if (!active_)
        return;
    // Copied now, because the command changes the document that the destructor compares them with.
    levelBefore_ = document.levels().Level();
    countBefore_ = document.levels().LevelCount();
    // Without a context object the connection is direct: each change is stored while the document
    // emits it, so the list is complete when the command returns.
    listening_ = QObject::connect(&document, &MapDocument::changed,
                                  [this](const MapChange &change) { changes_.push_back(change); });
}

SpokenChange::~SpokenChange()
{
    // The lambda holds this object's address, so the connection must not outlast it. When none was
    // made, this does nothing.
    QObject::disconnect(listening_);
    // A client that came during the command is told nothing, since no changes were gathered for
    // it; one that has left needs no text.
    if (!active_ || !QAccessible::isActive())
        return;
    // Places count from 1, so 0 matches no cell: without the focus on the grid, the changed cell's
    // place is said as well.
    int column = 0, row = 0;
    if (const CellGrid *grid = window_ ? window_->findChild<CellGrid *>() : nullptr; grid && grid->hasFocus()) {
        column = grid->cursorColumn();
        row = grid->cursorRow();
    }
    announce(window_, describe(changes_, levelBefore_, countBefore_, document_.levels(), done_, refused_, column, row));
}

QString SpokenChange::describe(const std::vector<MapChange> &changes, int levelBefore, int countBefore,
                               const LevelSet &after, const QString &done, const QString &refused, int cursorColumn,
                               int cursorRow)
{
    QString what;
    // A level was added or deleted: the new level and count say enough, and the cells listed in
    // the changes are not looked at.
    if (after.LevelCount() != countBefore) {
        what = levelName(after.Level(), after.LevelCount());
    } else {
        // The column and row are those of the first cell and are used only when it is the sole
        // one.
        int changed = 0, level = 0, column = 0, row = 0;
        for (const MapChange &change : changes)
            for (const CellAt &cell : change.cells) {
                // Cells on levels 2, 2 and 3 end with level 0, which no later cell can match, and
                // the text then names the level on screen.
                if (++changed == 1)
                    level = cell.level, column = cell.column, row = cell.row;
                else if (cell.level != level)
                    level = 0; // on more than one level
            }
        // Read from the map as it is now. With several cells the level may be 0, so the map is
        // asked only for a single one.
        const QString content = changed == 1 ? tileName(after.Map(column, row, level)) : QString();
        // The order of the tests matters, as each relies on those before it having failed. A
        // refusal is said only if the level stayed the same too; a mere move to another level says
        // its name. For one cell the shortest text comes first: content alone under the cursor,
        // then place and content, then the level before both. A non-empty `done` rules out the
        // shortest, so an undo under the cursor still says where it happened.
        if (changed == 0 && after.Level() == levelBefore)
            what = refused.isEmpty() ? levelName(after.Level(), after.LevelCount()) : refused;
        else if (changed == 0)
            what = levelName(after.Level(), after.LevelCount());
        else if (changed == 1 && level == levelBefore && level == after.Level() && done.isEmpty() &&
                 column == cursorColumn && row == cursorRow)
            what = content;
        else if (changed == 1 && level == levelBefore && level == after.Level())
            what = cellPlace(column, row) + QStringLiteral(", ") + content;
        else if (changed == 1)
            what = levelName(level, after.LevelCount()) + QStringLiteral(", ") + cellPlace(column, row) +
                   QStringLiteral(", ") + content;
        else
            what = levelName(level ? level : after.Level(), after.LevelCount()) +
                   QStringLiteral(", изменено клеток: %1").arg(changed);
    }
    // With `done` "Отменено" and cell 3, 2 now empty floor, the whole is "Отменено: ряд 2, столбец
    // 3, пол".
    return done.isEmpty() ? what : done + QStringLiteral(": ") + what;
}

#include "EditorAccessible.moc"
