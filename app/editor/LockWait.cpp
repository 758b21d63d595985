#include "LockWait.h"

#include "FormCommon.h"
#include "LocalPath.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProgressDialog>

LockWait::LockWait(QWidget *parent, const QString &fileName) : parent_(parent), fileName_(fileName) {}

LockWait::~LockWait()
{
    end();
}

varlush::LockWaiter LockWait::waiter()
{
    return [this](std::chrono::milliseconds waited) { return tell(waited); };
}

void LockWait::end()
{
    dialog_.reset();
    if (heldInput_) {
        // The input held back during the quiet part of the wait sits in the
        // platform's own queue (xcb keeps it apart from the queue its event
        // source watches), and nothing would dispatch it before the next
        // input came from the user: a click or a close during the wait would
        // wait for a key press after it. Woken, the event loop hands it on
        // as soon as the save returns.
        heldInput_ = false;
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }
}

varlush::Wait LockWait::tell(std::chrono::milliseconds waited)
{
    if (waited < Quiet && !dialog_) {
        // Repaints and the like only: what the user does meanwhile waits
        // for the save to end, as it would in a short save.
        heldInput_ = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return varlush::Wait::On;
    }
    if (!dialog_) {
        QWidget *over = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
        dialog_ = std::make_unique<QProgressDialog>(
            QStringLiteral("Другая программа занимает файл «%1». Ждём…").arg(shownPath(fileName_)),
            QStringLiteral("Отмена"), 0, 0, over);
        dialog_->setObjectName(QStringLiteral("lockWait"));
        dialog_->setWindowTitle(QGuiApplication::applicationDisplayName());
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumDuration(0);
        dialog_->setValue(0);
        dialog_->show();
    }
    // The dialog is modal: only it takes the user's input meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return dialog_->wasCanceled() ? varlush::Wait::Cancel : varlush::Wait::On;
}
