#include "FormCommon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

namespace {

// The margins of the frame around a form, as the window system reports them
// now; null while they are unknown. A window manager may frame a window in
// steps, so margins that do not surround the window are taken as unknown.
QMargins knownFrameMargins(QWidget *form)
{
    const QWindow *window = form->windowHandle();
    const QMargins m = window ? window->frameMargins() : QMargins();
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return {};
    return m;
}

// Centres a form's frame, of the given margins, on its screen's work area.
void centreFrame(QWidget *form, const QMargins &margins)
{
    if (QScreen *s = form->screen()) {
        QRect frame = QRect(QPoint(), form->size()).marginsAdded(margins);
        frame.moveCenter(s->availableGeometry().center());
        form->setGeometry(QRect(frame.topLeft() + QPoint(margins.left(), margins.top()), form->size()));
    }
}

// Centres a form's frame on its screen's work area. Under X11 the window
// manager frames a window only after it is mapped, so at the first showing the
// frame is not known yet and only the client area can be centred: the form is
// then centred again, once, as soon as the window system tells where its frame
// is (within two seconds).
void centreOnScreen(QWidget *form)
{
    const QMargins now = knownFrameMargins(form);
    centreFrame(form, now);
    if (!now.isNull())
        return;
    auto *wait = new QTimer(form);
    int tries = 0;
    QObject::connect(wait, &QTimer::timeout, form, [form, wait, tries]() mutable {
        const QMargins margins = knownFrameMargins(form);
        if (!margins.isNull())
            centreFrame(form, margins);
        if (!margins.isNull() || ++tries == 100)
            wait->deleteLater();
    });
    wait->start(20);
}

// Sees the first Show event of a form, which comes before the window is
// mapped, and centres the form then; its work is done after that.
class FirstShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            deleteLater();
            centreOnScreen(static_cast<QWidget *>(watched));
        }
        return false;
    }
};

// Ends a nested event loop when the window it watches is hidden. A window
// that is minimised gets a Hide event too, but stays visible.
class HideWatch : public QObject {
public:
    HideWatch(QWidget *window, QEventLoop *loop) : window_(window), loop_(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && window_ && !window_->isVisible())
            loop_->quit();
        return false;
    }

private:
    QPointer<QWidget> window_;
    QEventLoop *loop_;
};

} // namespace

void applyFormFont(QWidget *form)
{
    QFont font = form->font();
#ifdef Q_OS_WIN
    font.setFamily(QStringLiteral("MS Sans Serif"));
#else
    font.setFamily(QStringLiteral("Arial"));
#endif
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    form->setFont(font);
}

void setUpFixedDialog(QWidget *form)
{
    const QSize designed = form->size();
    form->setProperty(FixedDialogProperty, true);
    applyFormFont(form);
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint);
    form->setFixedSize(designed);
}

void centreOnFirstShow(QWidget *form)
{
    form->installEventFilter(new FirstShow(form));
}

void waitWhileVisible(QWidget *window)
{
    if (!window->isVisible())
        return;
    QEventLoop wait;
    HideWatch watch(window, &wait);
    wait.exec();
}

void takeFocusOnLeftPressOnly(QWidget *button)
{
    // Qt hands the focus out before any event filter sees the press: the
    // button no longer takes it from clicks, and a left press gives it here.
    class LeftPressFocus : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                auto *widget = static_cast<QWidget *>(watched);
                if (widget->isEnabled())
                    widget->setFocus(Qt::MouseFocusReason);
            }
            return false;
        }
    };
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(new LeftPressFocus(button));
}

void widenMessageBoxes()
{
    class CaptionRoom : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
            auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
            if (grid && !box->property("varlushCaptionRoom").toBool()) {
                box->setProperty("varlushCaptionRoom", true);
                QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
                font.setBold(true);
                const QFontMetrics metrics(font);
                const int bar = metrics.height() + 8;
                const int width = metrics.horizontalAdvance(box->windowTitle()) + 4 * bar + 2 * metrics.height();
                grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                              0, 1, grid->columnCount());
            }
            return false;
        }
    };
    static QPointer<QObject> installed;
    if (!installed && qApp) {
        installed = new CaptionRoom(qApp);
        qApp->installEventFilter(installed);
    }
}

QuestionBox::QuestionBox(QWidget *parent, const QString &text, StandardButton defaultButton)
    : QMessageBox(NoIcon, QStringLiteral("Информация..."), text, Yes | No, parent)
{
    setDefaultButton(defaultButton);
    setWindowModality(Qt::ApplicationModal);
}

void QuestionBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel))
        done(Cancel);
    else
        QMessageBox::keyPressEvent(event);
}

void QuestionBox::closeEvent(QCloseEvent *event)
{
    event->accept();
    done(Cancel);
}
