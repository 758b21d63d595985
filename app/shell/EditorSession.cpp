#include "EditorSession.h"

#include "FormCommon.h"
#include "LocalPath.h"
#include "Organiser.h"
#include "RecoveryPrompt.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>

EditorSession::EditorSession(TForm1 *editor) : QObject(editor), editor_(editor)
{
    connect(editor, &TForm1::aboutRequested, this, &EditorSession::showAbout);
    connect(editor, &TForm1::organiserRequested, this, &EditorSession::showOrganiser);
    // A normal end leaves nothing to recover.
    connect(editor, &TForm1::closed, this, [this] {
        if (recovery_)
            recovery_->finish();
    });
    editor->installEventFilter(this);
    // Sees the order to quit that ends a session.
    qApp->installEventFilter(this);
}

EditorSession::~EditorSession()
{
    // The record stays for a crash.
    recovery_.reset();
}

EditorSession *EditorSession::of(const TForm1 *editor)
{
    return editor ? editor->findChild<EditorSession *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void EditorSession::enter(const QString &mapFile)
{
    editor_->show();
    // A map named on the command line opens as the Open command opens it,
    // with any error shown over the editor.
    if (!mapFile.isEmpty())
        editor_->openMapFile(mapFile);
    // Only now, past the word: what an editor that ended abnormally left.
    beginRecovery();
}

void EditorSession::beginRecovery()
{
    recovery_ = std::make_unique<RecoveryKeeper>();
    recovery_->onWriteFailed = [this](const QString &file, const QString &why) {
        // Told once the command that failed to write is over.
        QTimer::singleShot(0, editor_, [this, file, why] {
            warnUnprotected(editor_, QStringLiteral("Не удалось записать файл восстановления «%1»: %2.")
                                         .arg(QDir::toNativeSeparators(file), why));
        });
    };
    if (!recovery_->start()) {
        const QString why = recovery_->startError();
        recovery_.reset();
        warnUnprotected(editor_, QStringLiteral("Файлы восстановления не будут записываться: %1.").arg(why));
        return;
    }
    const std::optional<varlush::RecoveryRecord> record = offerRecovery(*recovery_, editor_);
    // From now on each change of the document writes its record, the restore
    // first of all.
    recovery_->watch(*editor_->document());
    if (record)
        editor_->document()->restore(*record);
}

void EditorSession::showAbout()
{
    // Disabling drops the focus; it comes back where it was.
    const QPointer<QWidget> focus = editor_->focusWidget();
    editor_->setEnabled(false);
    Form2->showAbout(editor_);
    editor_->setEnabled(true);
    if (sessionEnding_)
        return; // closed for the end of the session while About was open
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

Organiser *EditorSession::showOrganiser()
{
    if (!organiser_) {
        organiser_ = new Organiser(editor_->document(), editor_);
        // Beside the editor, on its right, within the screen: over the
        // editor's right part where the screen has no room beside it.
        const QRect editor = editor_->frameGeometry();
        const QRect screen = editor_->screen()->availableGeometry();
        const QSize size = organiser_->size().boundedTo(screen.size() - QSize(16, 48));
        organiser_->resize(size);
        organiser_->move(std::max(screen.left(), std::min(editor.right() + 8, screen.right() - size.width() - 8)),
                         std::max(screen.top(), std::min(editor.top(), screen.bottom() - size.height() - 40)));
    }
    organiser_->show();
    organiser_->raise();
    organiser_->activateWindow();
    return organiser_;
}

// The session manager asks before a logout. The save question is asked here,
// once; when the user lets the session end, the order to quit that follows
// (a Quit event, which closes every window) ends the program without asking
// again, also when About is open.
void EditorSession::commitData(QSessionManager &manager)
{
    logoutAllowed_ = false;
    if (!editor_->isVisible() || !manager.allowsInteraction())
        return;
    if (!editor_->askToSave()) {
        manager.cancel();
        return;
    }
    logoutAllowed_ = true;
    manager.release();
}

bool EditorSession::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::Quit && logoutAllowed_)
            sessionEnding_ = true;
        return false;
    }
    if (watched != editor_)
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // The session's end was allowed (commitData) and ordered: nothing to ask.
        if (!sessionEnding_)
            return false;
        event->accept();
        if (recovery_)
            recovery_->finish();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: acceptMapDrag(static_cast<QDropEvent *>(event)); return true;
    case QEvent::Drop: drop(static_cast<QDropEvent *>(event)); return true;
    case QEvent::ActivationChange:
        // Activated while About is up (a click on the disabled editor): the
        // keyboard goes to About, as it would to a modal window.
        if (editor_->isActiveWindow() && !editor_->isEnabled() && Form2 && Form2->isVisible())
            Form2->activateWindow();
        return false;
    default: return false;
    }
}

// ------------------------------------------------------------ drag and drop

QString EditorSession::droppedMap(const QMimeData *data, Qt::DropActions actions)
{
    // A move would have the source delete the file once it is "moved" here.
    if (!data || !(actions & (Qt::CopyAction | Qt::LinkAction)) || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return QString();
    const QUrl &url = urls.front();
#ifdef Q_OS_WIN
    // file://server/share/... is a network path Windows opens as any other.
    const QString name = url.toLocalFile();
#else
    // A file address may name its host: none, "localhost", or this machine's
    // name, as some file managers write it. Another machine's files are not
    // here to open.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return QString();
    // Its bytes as the address spells them, percent-encoded: a name that is
    // no UTF-8 comes through as it is.
    const QString name =
        fromLocalPath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
    if (name.isEmpty() || isLocalFolder(name))
        return QString();
    return name;
}

bool EditorSession::acceptMapDrag(QDropEvent *event) const
{
    if (!editor_->takesInput() || droppedMap(event->mimeData(), event->possibleActions()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

void EditorSession::drop(QDropEvent *event)
{
    if (!acceptMapDrag(event))
        return;
    // Opened once the drop is over: a message box must not hold the drag's
    // source (a file manager) waiting for the drop to end.
    const QString name = droppedMap(event->mimeData(), event->possibleActions());
    QTimer::singleShot(0, editor_, [this, name] {
        if (!editor_->takesInput())
            return;
        editor_->raise();
        editor_->activateWindow();
        editor_->openMapFile(name);
    });
}
