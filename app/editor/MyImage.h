// One cell of the editor's grid.
#pragma once

#include "TileList.h"

#include <QPixmap>
#include <QWidget>

class QMouseEvent;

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

    // A release of `button` handled by this cell (OnMouseUp), at `at` in this
    // cell's coordinates, rounded down, wherever it happened.
    void release(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPointF &at);

signals:
    // The release of a mouse button over this cell, in this cell's coordinates.
    void OnMouseUp(MyImage *Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap bitmap_;
    int shown_ = 0;
};
