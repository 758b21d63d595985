// The grid of cells as one stop of the keyboard's tab chain: a cell cursor
// that the arrow keys move, and Space or Enter advancing the cell under it.
#pragma once

#include <QWidget>

#include <functional>

class MyImage;

// The editor's cells are this widget's children, at the places the editor
// gives them: it covers the whole client area, so that they are placed as on
// the window, and takes the mouse only where the cells are (the toolbar stays
// clickable), though it draws nothing itself. It takes the focus from the
// keyboard only (Tab), never from a click, so that the window looks and behaves for a mouse user as it always
// did: the cursor is shown, as the style's focus frame over its cell, only
// while the grid has the keyboard focus.
class CellGrid : public QWidget {
    Q_OBJECT
public:
    // The grid reaches from the parent's top left corner to the bottom right
    // one of `cellsArea`, where the cells are; `cellAt(column, row)` gives the
    // cell at column 1..7, row 1..6.
    CellGrid(QWidget *parent, const QRect &cellsArea, std::function<MyImage *(int column, int row)> cellAt);

    MyImage *cell(int column, int row) const { return cellAt_(column, row); }
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }
    MyImage *cursorCell() const { return cell(column_, row_); }
    // Puts the cursor on a cell (a place outside the grid is taken to its edge).
    void moveCursorTo(int column, int row);
    // Where the cells are, in this widget's coordinates.
    QRect cellsRect() const { return cellsArea_; }
    // The cell at (column, row) activated from the keyboard (Space, Enter)
    // or by a screen reader's press: cellActivated.
    void activate(int column, int row);

signals:
    // Space or Enter on the cursor's cell, or a press from a screen reader:
    // the cell advances, as a click advances it.
    void cellActivated(int column, int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showCursor();
    // Tells screen readers that the cursor's cell has the focus.
    void tellCursor();

    QRect cellsArea_;
    std::function<MyImage *(int column, int row)> cellAt_;
    QWidget *frame_; // the focus frame over the cursor's cell
    int column_ = 1;
    int row_ = 1;
};
