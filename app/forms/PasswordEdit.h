// The access dialog's word box: a line edit in password mode, of a class of
// its own so that its accessible object is the editor's (EditorAccessible),
// which hands out only what the box draws.
#pragma once

#include <QLineEdit>

class PasswordEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};
