// Helpers for driving the windows in tests: answering modal windows as they
// appear, and reading what the grid shows.
#pragma once

#include "Startup.h"
#include "Unit1.h"
#include "errors.h"
#include "qtfiles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace guitest {

// What a message box said before it was answered.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    bool seen = false;
    bool overFileDialog = false; // a file dialog was still open under it
};

// What the error box says for `error`: its message and a full stop.
inline QString boxText(const varlush::MapError &error)
{
    return QString::fromUtf8(error.what()) + QLatin1Char('.');
}

inline bool isMessageBox(QWidget *w)
{
    return qobject_cast<QMessageBox *>(w) != nullptr;
}
inline bool isFileDialog(QWidget *w)
{
    return w->inherits("QFileDialog");
}

// The parent of the pending watchers below.
inline QObject *watchers()
{
    static QObject *parent = new QObject(qApp);
    return parent;
}

// Drops the watchers that are still waiting; call it at the end of each test.
inline void stopWatchers()
{
    qDeleteAll(watchers()->children());
}

// Calls `action` with the next modal window that `wanted` accepts, as soon
// as it shows (polled while the code under test runs its own event loop).
// Returns a flag that tells whether it ran.
inline std::shared_ptr<bool> whenModal(std::function<void(QWidget *)> action, std::function<bool(QWidget *)> wanted,
                                       int timeoutMs = 10000)
{
    auto ran = std::make_shared<bool>(false);
    auto *timer = new QTimer(watchers());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && wanted(modal)) {
            timer->stop();
            timer->setParent(nullptr);
            timer->deleteLater();
            *ran = true;
            action(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->setParent(nullptr);
            timer->deleteLater();
        }
    });
    timer->start(5);
    return ran;
}

// Answers the next message box with `button`, recording what it showed.
inline std::shared_ptr<SeenBox> answerBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenBox>();
    whenModal(
        [=](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            seen->seen = true;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (isFileDialog(top) && top->isVisible())
                    seen->overFileDialog = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->buttons = box->standardButtons();
            seen->defaultButton =
                box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
            box->button(button)->click();
        },
        isMessageBox);
    return seen;
}

inline QLineEdit *fileNameEdit(QWidget *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
}

// Types `name` into the next file dialog and confirms it; `before` runs
// first with the dialog (to look at what it proposes).
inline std::shared_ptr<bool> answerFileDialog(const QString &name, std::function<void(QWidget *)> before = {})
{
    return whenModal(
        [=](QWidget *dialog) {
            if (before)
                before(dialog);
            QLineEdit *edit = fileNameEdit(dialog);
            if (!edit) {
                qWarning("no file name box in %s", dialog->metaObject()->className());
                dialog->close();
                return;
            }
            edit->setText(name);
            // The dialog may still be listing its folder; when that ends it selects
            // the proposed file, and a selected file wins over the typed name. A
            // user typing into the focused name box drops that selection; the box
            // may have no focus here, so drop it and type the name again right
            // before confirming, with no event in between.
            QPointer<QWidget> guard(dialog);
            QPointer<QLineEdit> box(edit);
            QMetaObject::invokeMethod(
                dialog,
                [guard, box, name] {
                    if (!guard || !box)
                        return;
                    if (auto *list = guard->findChild<QAbstractItemView *>(QStringLiteral("listView")))
                        list->clearSelection();
                    box->setText(name);
                    QMetaObject::invokeMethod(guard, "accept", Qt::DirectConnection);
                },
                Qt::QueuedConnection);
        },
        isFileDialog);
}

inline std::shared_ptr<bool> cancelModal()
{
    return whenModal([](QWidget *dialog) { QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection); },
                     isFileDialog);
}

// The indicator and every cell of the grid show the level on screen.
inline void verifyGridShowsLevel(const TForm1 *form)
{
    const varlush::LevelSet &s = form->levels();
    QCOMPARE(form->levelIndicator(), QString::number(s.Level()));
    for (int r = 1; r <= varlush::Rows; ++r)
        for (int c = 1; c <= varlush::Columns; ++c)
            QCOMPARE(form->cell(c, r)->shownIndex(), s.Map(c, r, s.Level()));
}

// Counts the message boxes that show while `poll` runs, in order, and
// answers each as its Ok button would (or Escape, where it has none).
inline std::shared_ptr<QStringList> countBoxes(QTimer *poll)
{
    auto texts = std::make_shared<QStringList>();
    QObject::connect(poll, &QTimer::timeout, [texts] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->property("counted").toBool()) {
            box->setProperty("counted", true);
            *texts << box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
        }
    });
    poll->start(5);
    return texts;
}

// The editor shown afresh for each test function, with an empty folder of
// its own for the files it opens and saves. A test class derives from it
// (after QObject) and calls openEditor() from init(), closeEditor() from
// cleanup().
class EditorInFolder {
protected:
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }
    static QAction *action(const char *name) { return Form1->findChild<QAction *>(QLatin1String(name)); }
    static QString fileName() { return QString::fromStdString(Form1->levels().MapFileName()); }
    // Advances cell (1,1) of the level on screen, as a click would.
    static void edit() { Form1->MouseUp(Form1->cell(1, 1), Qt::LeftButton, {}, 10, 10); }

    void openEditor()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        createWindows();
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void closeEditor()
    {
        stopWatchers();
        finishEditor();
        dir.reset();
    }
};

// An editor window of its own for each test of the window: made and shown
// in init(), deleted in cleanup() with whatever watchers the test left.
inline void showNewEditor(TForm1 *&form)
{
    form = new TForm1;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

inline void deleteEditor(TForm1 *&form)
{
    stopWatchers();
    delete form;
    form = nullptr;
}

} // namespace guitest
