/*
 * Asks for a new access word in a small modal dialog, hands it to storeAccessWord and shows the
 * outcome in a message box. Control runs straight through two nested event loops, the dialog's and
 * then the box's. The exit code follows the stored flag.
 */
#include "AccessWordWindow.h"

#include "AccessWord.h"
#include "FormCommon.h"
#include "PasswordEdit.h"
#include "SetAccessWord.h"
#include "Startup.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

int setAccessWordInWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    setIdentity();

    // On the stack, so it must come after QApplication; it owns the widgets below, which stay
    // readable once exec() returns.
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Слово доступа"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(QStringLiteral("Новое слово доступа:"), &dialog);
    auto *word = new PasswordEdit(&dialog);
    word->setEchoMode(QLineEdit::Password);
    // Counts UTF-16 units, not the UTF-8 bytes made below: ten Cyrillic letters count as 10 but
    // become 20 bytes.
    word->setMaxLength(AccessWord::MaxLength);
    word->setAccessibleName(QStringLiteral("Новое слово доступа"));
    label->setBuddy(word);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(word);
    layout->addWidget(buttons);
    applyFormFont(&dialog);
    dialog.setMinimumWidth(320);
    // Cancel, Esc and closing the window all end here, before anything is stored and without a
    // box.
    if (dialog.exec() != QDialog::Accepted)
        return 1;

    QByteArray utf8 = word->text().toUtf8();
    // Emptied before the box's event loop, so the field doesn't hold the word while the box waits.
    word->clear();
    const StoredWord stored = storeAccessWord(&utf8);
    QString message = stored.message;
    message[0] = message[0].toUpper();
    QMessageBox box(stored.stored ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("Информация..."),
                    message + QLatin1Char('.'), QMessageBox::Ok);
    box.exec();
    return stored.stored ? 0 : 1;
}
