#include "CellGrid.h"

#include "MyImage.h"
#include "levelset.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

// The style's focus frame, over one cell. It lets every mouse event through
// to the cell under it.
class CursorFrame : public QWidget {
public:
    explicit CursorFrame(QWidget *grid) : QWidget(grid)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QWidget *grid = parentWidget();
        QStyleOptionFocusRect option;
        option.initFrom(grid);
        option.rect = rect();
        // Some styles (Fusion) draw the frame only after a focus change by
        // keyboard; this frame is the keyboard's cursor, shown only then.
        option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
        option.backgroundColor = grid->palette().color(QPalette::Window);
        // Twice, one pixel apart: the frame of a button is thin for a cell
        // full of picture.
        QPainter painter(this);
        grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, grid);
        option.rect.adjust(1, 1, -1, -1);
        grid->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, grid);
    }
};

} // namespace

CellGrid::CellGrid(QWidget *parent, const QRect &cellsArea, std::function<MyImage *(int column, int row)> cellAt)
    : QWidget(parent), cellsArea_(cellsArea), cellAt_(std::move(cellAt)), frame_(new CursorFrame(this))
{
    setFocusPolicy(Qt::TabFocus);
    setGeometry(0, 0, cellsArea.right() + 1, cellsArea.bottom() + 1);
    // Above whatever lies beside the cells (the toolbar), and so after it in
    // the order a screen reader reads the window, yet only over the cells.
    setMask(cellsArea);
}

void CellGrid::moveCursorTo(int column, int row)
{
    column_ = std::clamp(column, 1, varlush::Columns);
    row_ = std::clamp(row, 1, varlush::Rows);
    if (hasFocus()) {
        showCursor();
        tellCursor();
    }
}

void CellGrid::activate(int column, int row)
{
    emit cellActivated(column, row);
}

void CellGrid::tellCursor()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    QAccessibleEvent notice(cursorCell(), QAccessible::Focus);
    QAccessible::updateAccessibility(&notice);
}

void CellGrid::showCursor()
{
    frame_->setGeometry(cursorCell()->geometry());
    frame_->raise();
    frame_->show();
    frame_->update();
}

void CellGrid::keyPressEvent(QKeyEvent *event)
{
    // Keys with Ctrl, Alt or Shift are left to whoever else takes them.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: moveCursorTo(column_ - 1, row_); break;
    case Qt::Key_Right: moveCursorTo(column_ + 1, row_); break;
    case Qt::Key_Up: moveCursorTo(column_, row_ - 1); break;
    case Qt::Key_Down: moveCursorTo(column_, row_ + 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: activate(column_, row_); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CellGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    showCursor();
    // Qt tells that the grid has the focus once this returns; a screen
    // reader then hears of the cell under the cursor, after it.
    if (QAccessible::isActive())
        QMetaObject::invokeMethod(
            this, [this] { tellCursor(); }, Qt::QueuedConnection);
}

void CellGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    frame_->hide();
}
