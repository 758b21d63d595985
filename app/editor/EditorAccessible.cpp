#include "EditorAccessible.h"

#include "CellGrid.h"
#include "FormCommon.h"
#include "MyImage.h"
#include "PasswordEdit.h"
#include "levelset.h"

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <utility>

using namespace varlush;

namespace {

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

} // namespace

// The herald's parts (announce), classes of their own: Qt's own factory,
// asked first, takes every plain QWidget.
class Herald : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class HeraldNotice : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace {

// The word box: an editable text in password mode whose text, for every
// client, is what it draws (masks), never the word. Qt's own object for a
// line edit in password mode hands out nothing at all, and its notices the
// word itself (maskingUpdateHandler).
class PasswordAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PasswordAccessible(QWidget *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *edit() const { return static_cast<QLineEdit *>(object()); }
    QString drawn() const { return maskedText(edit(), edit()->text()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return drawn();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.passwordEdit = true;
        s.focusable = true;
        s.selectableText = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : drawn().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(drawn().size()); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = *startOffset + int(edit()->selectedText().size());
        }
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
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
    if (className == QLatin1String(PasswordEdit::staticMetaObject.className()))
        return new PasswordAccessible(widget);
    if (className == QLatin1String(Herald::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::StatusBar);
    if (className == QLatin1String(HeraldNotice::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

// What a password field tells of a change of its text: Qt sends the typed
// characters themselves, whatever the field shows, and a screen reader speaks
// them (and any program on the accessibility bus may read them). Each such
// notice is sent on with the characters the field draws instead, or not at
// all for a field that shows nothing.
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

void maskingUpdateHandler(QAccessibleEvent *event);

void sendOn(QAccessibleEvent *event)
{
    if (previousUpdateHandler) {
        previousUpdateHandler(event);
        return;
    }
    // Qt's own delivery to the platform, which runs when no handler is set;
    // whatever handler was set then (this one, or one set after it) is set again.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

void maskingUpdateHandler(QAccessibleEvent *event)
{
    const QAccessible::Event type = event->type();
    auto *edit =
        type == QAccessible::TextInserted || type == QAccessible::TextRemoved || type == QAccessible::TextUpdated
            ? qobject_cast<QLineEdit *>(event->object())
            : nullptr;
    if (!edit || edit->echoMode() == QLineEdit::Normal) {
        sendOn(event);
        return;
    }
    if (edit->echoMode() == QLineEdit::NoEcho)
        return;
    switch (type) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent masked(edit, e->changePosition(), maskedText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(edit, e->changePosition(), maskedText(edit, e->textRemoved()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    default: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent masked(edit, e->changePosition(), maskedText(edit, e->textRemoved()),
                                          maskedText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    }
}

// Installed as the application starts, before any window exists.
void installEditorAccessibility()
{
    QAccessible::installFactory(editorAccessibleFactory);
    previousUpdateHandler = QAccessible::installUpdateHandler(maskingUpdateHandler);
}
Q_COREAPP_STARTUP_FUNCTION(installEditorAccessibility)

} // namespace

QString maskedText(const QLineEdit *edit, const QString &text)
{
    if (edit->echoMode() == QLineEdit::Normal)
        return text;
    if (edit->echoMode() == QLineEdit::NoEcho)
        return QString();
    QStyleOptionFrame option;
    option.initFrom(edit);
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, edit));
    return QString(text.size(), mask);
}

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
    return QStringLiteral("ряд %1, столбец %2").arg(row).arg(column);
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

void announce(QWidget *window, const QString &text)
{
    if (!QAccessible::isActive() || !window || text.isEmpty())
        return;
    auto *herald = window->findChild<Herald *>(QString(), Qt::FindDirectChildrenOnly);
    if (!herald) {
        herald = new Herald(window);
        herald->setAttribute(Qt::WA_TransparentForMouseEvents);
        herald->setFocusPolicy(Qt::NoFocus);
        herald->setGeometry(0, 0, 0, 0);
        new HeraldNotice(herald);
        // Qt makes a widget's accessible object as the widget is made, as a
        // plain widget's: made anew, the factory gives them their roles.
        for (QWidget *part : {static_cast<QWidget *>(herald), herald->findChild<QWidget *>()})
            if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(part))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        herald->show();
    }
    auto *notice = herald->findChild<HeraldNotice *>();
    // Shown anew each time: the same words twice are said twice.
    notice->hide();
    notice->setAccessibleName(text);
    notice->show();
}

SpokenChange::SpokenChange(QWidget *window, const LevelSet &levels, QString done, QString refused)
    : window_(window), levels_(levels), active_(QAccessible::isActive()), done_(std::move(done)),
      refused_(std::move(refused))
{
    // A copy of the level set only when someone listens.
    if (active_)
        before_ = levels;
}

SpokenChange::~SpokenChange()
{
    if (!active_ || !QAccessible::isActive())
        return;
    int column = 0, row = 0;
    if (const CellGrid *grid = window_ ? window_->findChild<CellGrid *>() : nullptr; grid && grid->hasFocus()) {
        column = grid->cursorColumn();
        row = grid->cursorRow();
    }
    announce(window_, describe(before_, levels_, done_, refused_, column, row));
}

QString SpokenChange::describe(const LevelSet &before, const LevelSet &after, const QString &done,
                               const QString &refused, int cursorColumn, int cursorRow)
{
    QString what;
    if (after.LevelCount() != before.LevelCount()) {
        what = levelName(after.Level(), after.LevelCount());
    } else {
        int changed = 0, level = 0, column = 0, row = 0;
        for (int l = 1; l <= after.LevelCount(); ++l)
            for (int r = 1; r <= Rows; ++r)
                for (int c = 1; c <= Columns; ++c)
                    if (after.Map(c, r, l) != before.Map(c, r, l)) {
                        if (++changed == 1)
                            level = l, column = c, row = r;
                        else if (l != level)
                            level = 0; // on more than one level
                    }
        const QString content = changed == 1 ? tileName(after.Map(column, row, level)) : QString();
        if (changed == 0 && after.Level() == before.Level())
            what = refused.isEmpty() ? levelName(after.Level(), after.LevelCount()) : refused;
        else if (changed == 0)
            what = levelName(after.Level(), after.LevelCount());
        else if (changed == 1 && level == before.Level() && level == after.Level() && done.isEmpty() &&
                 column == cursorColumn && row == cursorRow)
            what = content;
        else if (changed == 1 && level == before.Level() && level == after.Level())
            what = cellPlace(column, row) + QStringLiteral(", ") + content;
        else if (changed == 1)
            what = levelName(level, after.LevelCount()) + QStringLiteral(", ") + cellPlace(column, row) +
                   QStringLiteral(", ") + content;
        else
            what = levelName(level ? level : after.Level(), after.LevelCount()) +
                   QStringLiteral(", изменено клеток: %1").arg(changed);
    }
    return done.isEmpty() ? what : done + QStringLiteral(": ") + what;
}

#include "EditorAccessible.moc"
