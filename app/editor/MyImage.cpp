#include "MyImage.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

using namespace varlush;

MyImage::MyImage(QWidget *owner) : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MyImage::ShowTile(int index)
{
    const bool changed = index != shown_;
    shown_ = index;
    const qreal ratio = devicePixelRatioF();
    if (bitmap_.isNull() || !qFuzzyCompare(bitmap_.devicePixelRatio(), ratio)) {
        bitmap_ = QPixmap(qCeil(TileList::Size * ratio), qCeil(TileList::Size * ratio));
        bitmap_.setDevicePixelRatio(ratio);
    }
    QPainter painter(&bitmap_);
    drawCell(painter, ImageList, 0, 0, index, ratio);
    painter.end();
    update();
    // Screen readers read what a cell holds as its description.
    if (changed && QAccessible::isActive()) {
        QAccessibleEvent notice(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&notice);
    }
}

void MyImage::paintEvent(QPaintEvent *)
{
    // Moved to a screen of another pixel ratio: draw the picture anew.
    if (!qFuzzyCompare(bitmap_.devicePixelRatio(), devicePixelRatioF()))
        ShowTile(shown_);
    QPainter painter(this);
    painter.drawPixmap(0, 0, bitmap_);
}

void MyImage::mouseReleaseEvent(QMouseEvent *event)
{
    // The editor routes the releases over its cells (TForm1::eventFilter);
    // what reaches a cell is its own.
    release(event->button(), event->modifiers(), mapFromGlobal(event->globalPosition()));
}

void MyImage::release(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPointF &at)
{
    emit OnMouseUp(this, button, modifiers, qFloor(at.x()), qFloor(at.y()));
}
