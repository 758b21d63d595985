#include "MyImage.h"

#include <QAccessible>
#include <QApplication>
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
    // Only the left button keeps the cell where it was pressed; the other
    // buttons are released on whatever lies under the pointer.
    if (event->button() == Qt::LeftButton)
        release(event);
    else
        releaseUnderPointer(event);
}

bool MyImage::releaseUnderPointer(const QMouseEvent *event)
{
    auto *target = qobject_cast<MyImage *>(QApplication::widgetAt(event->globalPosition().toPoint()));
    if (target)
        target->release(event);
    return target;
}

void MyImage::release(const QMouseEvent *event)
{
    const QPointF local = mapFromGlobal(event->globalPosition());
    emit OnMouseUp(this, event->button(), event->modifiers(), qFloor(local.x()), qFloor(local.y()));
}
