// The program's session around its editor window: what happens between the
// windows and with the desktop, which the window only shows. It hands the
// editor over from the access dialog, starts and keeps recovery, shows About
// over the editor, opens maps dropped on it, and ends with the desktop's
// session (the save question asked once, before a logout). It shows the
// organiser of the levels beside the editor when the editor asks for it.
#pragma once

#include "Organiser.h"
#include "Recovery.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMimeData;
class QSessionManager;
class TForm1;

class EditorSession : public QObject {
    Q_OBJECT
public:
    // Attached to `editor`, as its child.
    explicit EditorSession(TForm1 *editor);
    ~EditorSession() override;
    // The session attached to `editor`, if any.
    static EditorSession *of(const TForm1 *editor);

    // The word let the user in: the editor shows, with the map named on the
    // command line (if any) opened as the Open command opens it, then what
    // editors that ended abnormally left is offered back.
    void enter(const QString &mapFile);

    // Offers back what editors that ended abnormally left, then keeps this
    // editor's own recovery record.
    void beginRecovery();
    RecoveryKeeper *recovery() const { return recovery_.get(); }

    // About over the disabled editor; the focus comes back where it was.
    void showAbout();

    // The organiser of the editor's levels ("Уровни"), made the first time
    // beside the editor, shown and raised; it goes with the editor.
    Organiser *showOrganiser();
    Organiser *organiser() const { return organiser_; }

    // The session manager asks before a logout: the save question, once.
    void commitData(QSessionManager &manager);

    // The map file that a drag offers, if the editor takes it: one local file,
    // offered for copying or linking (never moving), and nothing else.
    static QString droppedMap(const QMimeData *data, Qt::DropActions actions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Accepts a drag or a drop that takes a map, and refuses any other.
    bool acceptMapDrag(class QDropEvent *event) const;
    void drop(QDropEvent *event);

    TForm1 *editor_;
    QPointer<Organiser> organiser_;
    std::unique_ptr<RecoveryKeeper> recovery_;
    bool logoutAllowed_ = false; // the user let the session end (commitData)
    bool sessionEnding_ = false; // and the session manager ordered the end
};
