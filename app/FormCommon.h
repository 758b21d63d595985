#pragma once

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>

// What the three forms share: their font, their first placement, and the
// width of their message boxes.

// The forms' own font: "MS Sans Serif", 11 pixels high. Where that face is
// missing, the system's face of Arial's metrics stands in for it (fontconfig
// maps Arial onto Liberation Sans and its kin), so the texts fit their places.
inline void applyFormFont(QWidget *form)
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

// Centres a form's frame on its screen's work area, as far as the frame is
// known now.
inline void centreFrame(QWidget *form)
{
    if (QScreen *s = form->screen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        form->move(frame.topLeft());
    }
}

// Centres a form's frame on its screen's work area. Under X11 the window
// manager frames a window only after it is mapped, so at the first showing the
// frame is not known yet and the client area alone would be centred: the form
// is centred again, once, as soon as the window system tells where its frame
// is (the move or activation that follows the framing).
inline void centreOnScreen(QWidget *form)
{
    centreFrame(form);
    if (form->frameGeometry() != form->geometry())
        return;
    class FrameWait : public QObject {
    public:
        explicit FrameWait(QWidget *form) : QObject(form), form_(form) { form->installEventFilter(this); }
        bool eventFilter(QObject *, QEvent *event) override
        {
            const QEvent::Type type = event->type();
            if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate ||
                 type == QEvent::Paint) &&
                form_->frameGeometry() != form_->geometry()) {
                form_->removeEventFilter(this);
                deleteLater();
                centreFrame(form_);
            }
            return false;
        }

    private:
        QWidget *form_;
    };
    new FrameWait(form);
}

// Message boxes are only as wide as their text and buttons need, and a window
// manager then cuts a longer caption short. Every message box of the program
// is made wide enough, when first shown, for its caption in a bold title font
// beside the title bar's icon and buttons (about a bar's height each).
inline void widenMessageBoxes()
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
