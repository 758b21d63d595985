// The access dialog's word box: a line edit in password mode, of a class of
// its own so that its accessible object hands out only what the box draws,
// never the word, and so do the notices of its changes (PasswordEdit.cpp).
// About and the access dialog are told to screen readers as dialogs there too.
#pragma once

#include <QLineEdit>

class PasswordEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordEdit(QWidget *parent = nullptr);
};

// What a line edit draws for `text`: the text itself, or in a password field
// as many masking characters (the style's) as it has characters, or nothing.
// It is all that the field's accessibility notices tell of its text.
QString maskedText(const QLineEdit *edit, const QString &text);
