#include "PasswordEdit.h"

#include "FormCommon.h"

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionFrame>

PasswordEdit::PasswordEdit(QWidget *parent) : QLineEdit(parent) {}

namespace {

// The word box: an editable text in password mode whose text, for every
// client, is what it draws (masks), never the word. Qt's own object for a
// line edit in password mode hands out nothing at all, and its notices the
// word itself (maskingUpdateHandler).
class PasswordAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PasswordAccessible(QWidget *edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *edit() const { return static_cast<QLineEdit *>(object()); }
    QString drawn() const { return maskedText(edit(), edit()->text()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return drawn();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.passwordEdit = true;
        s.focusable = true;
        s.selectableText = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : drawn().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(drawn().size()); }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && edit()->hasSelectedText()) {
            *startOffset = edit()->selectionStart();
            *endOffset = *startOffset + int(edit()->selectedText().size());
        }
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &point) const override
    {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

// About and the access dialog are dialogs (Qt's own factory reads a plain
// form as a "filler"), and the word box is a PasswordAccessible.
QAccessibleInterface *formsAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (widget->isWindow() && widget->property(FixedDialogProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String(PasswordEdit::staticMetaObject.className()))
        return new PasswordAccessible(widget);
    return nullptr;
}

// What a password field tells of a change of its text: Qt sends the typed
// characters themselves, whatever the field shows, and a screen reader speaks
// them (and any program on the accessibility bus may read them). Each such
// notice is sent on with the characters the field draws instead, or not at
// all for a field that shows nothing.
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

void maskingUpdateHandler(QAccessibleEvent *event);

void sendOn(QAccessibleEvent *event)
{
    if (previousUpdateHandler) {
        previousUpdateHandler(event);
        return;
    }
    // Qt's own delivery to the platform, which runs when no handler is set;
    // whatever handler was set then (this one, or one set after it) is set again.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

void maskingUpdateHandler(QAccessibleEvent *event)
{
    const QAccessible::Event type = event->type();
    auto *edit =
        type == QAccessible::TextInserted || type == QAccessible::TextRemoved || type == QAccessible::TextUpdated
            ? qobject_cast<QLineEdit *>(event->object())
            : nullptr;
    if (!edit || edit->echoMode() == QLineEdit::Normal) {
        sendOn(event);
        return;
    }
    if (edit->echoMode() == QLineEdit::NoEcho)
        return;
    switch (type) {
    case QAccessible::TextInserted: {
        const auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        QAccessibleTextInsertEvent masked(edit, e->changePosition(), maskedText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        QAccessibleTextRemoveEvent masked(edit, e->changePosition(), maskedText(edit, e->textRemoved()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    default: {
        const auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        QAccessibleTextUpdateEvent masked(edit, e->changePosition(), maskedText(edit, e->textRemoved()),
                                          maskedText(edit, e->textInserted()));
        masked.setCursorPosition(e->cursorPosition());
        sendOn(&masked);
        break;
    }
    }
}

// Installed as the application starts, before any window exists. The access
// dialog's word box makes this file part of every program that shows it.
void installFormsAccessibility()
{
    QAccessible::installFactory(formsAccessibleFactory);
    previousUpdateHandler = QAccessible::installUpdateHandler(maskingUpdateHandler);
}
Q_COREAPP_STARTUP_FUNCTION(installFormsAccessibility)

} // namespace

QString maskedText(const QLineEdit *edit, const QString &text)
{
    if (edit->echoMode() == QLineEdit::Normal)
        return text;
    if (edit->echoMode() == QLineEdit::NoEcho)
        return QString();
    QStyleOptionFrame option;
    option.initFrom(edit);
    const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, edit));
    return QString(text.size(), mask);
}
