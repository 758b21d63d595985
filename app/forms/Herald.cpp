#include "Herald.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QWidget>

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

// Gives the herald's parts their roles.
QAccessibleInterface *heraldAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String(Herald::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::StatusBar);
    if (className == QLatin1String(HeraldNotice::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    return nullptr;
}

// Installed as the application starts, before any window exists.
void installHeraldAccessibility()
{
    QAccessible::installFactory(heraldAccessibleFactory);
}
Q_COREAPP_STARTUP_FUNCTION(installHeraldAccessibility)

} // namespace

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

#include "Herald.moc"
