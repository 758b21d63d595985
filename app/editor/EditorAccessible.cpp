#include "EditorAccessible.h"

#include "CellGrid.h"
#include "FormCommon.h"
#include "MyImage.h"
#include "levelset.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeySequence>

using namespace varlush;

namespace {

CellGrid *gridOf(const MyImage *cell)
{
    return qobject_cast<CellGrid *>(cell->parentWidget());
}

// One cell of the grid: named by its place, it tells what it holds as its
// description (what AT-SPI readers speak after the name) and its value.
class CellAccessible : public QAccessibleWidget, public QAccessibleTableCellInterface {
public:
    explicit CellAccessible(QWidget *cell) : QAccessibleWidget(cell, QAccessible::Cell) {}

    MyImage *cell() const { return static_cast<MyImage *>(object()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("ряд %1, столбец %2").arg(rowOfCell(cell()->Tag)).arg(columnOfCell(cell()->Tag));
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
        s.focused = grid && grid->hasFocus() && grid->cursorCell() == cell();
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A press advances the cell, as a click or Space does.
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            CellGrid::advance(cell());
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
        const QRect cells = grid()->cellsRect();
        return QRect(grid()->mapToGlobal(cells.topLeft()), cells.size());
    }

    int childCount() const override { return CellsPerLevel; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= CellsPerLevel)
            return nullptr;
        return QAccessible::queryAccessibleInterface(grid()->cell(columnOfCell(index + 1), rowOfCell(index + 1)));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = child ? qobject_cast<const MyImage *>(child->object()) : nullptr;
        return cell && cell->parentWidget() == grid() ? cell->Tag - 1 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        auto *cell = qobject_cast<MyImage *>(grid()->childAt(grid()->mapFromGlobal(QPoint(x, y))));
        return cell ? QAccessible::queryAccessibleInterface(cell) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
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

// Gives the editor's own widgets their accessible objects. Qt's own factory
// reads a plain form as a "filler"; the two small windows are dialogs.
QAccessibleInterface *editorAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String(MyImage::staticMetaObject.className()))
        return new CellAccessible(widget);
    if (className == QLatin1String(CellGrid::staticMetaObject.className()))
        return new GridAccessible(widget);
    // About and the access dialog: small windows of their own, not editors.
    if (widget->isWindow() && widget->property(FixedDialogProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Dialog);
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

void cellChanged(MyImage *cell)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(cell, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void cursorMoved(CellGrid *grid)
{
    if (!QAccessible::isActive() || !grid->hasFocus())
        return;
    QAccessibleEvent event(grid->cursorCell(), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void levelShown(QWidget *indicator, CellGrid *grid, int level, int levelCount)
{
    // Each sends its name-changed notice when the name changes.
    const QString name = levelName(level, levelCount);
    indicator->setAccessibleName(name);
    grid->setAccessibleName(name);
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(grid, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(0);
    event.setLastRow(Rows - 1);
    event.setFirstColumn(0);
    event.setLastColumn(Columns - 1);
    QAccessible::updateAccessibility(&event);
}
