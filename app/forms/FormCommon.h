#pragma once

#include <QMessageBox>

#include <string>

class QWidget;

// What the three forms share: their font, their frame, their first placement,
// the nested wait for a window, and the width of their message boxes.

// The forms' own font: "MS Sans Serif", 11 pixels high. Where that face is
// missing, the system's face of Arial's metrics stands in for it (fontconfig
// maps Arial onto Liberation Sans and its kin), so the texts fit their places.
void applyFormFont(QWidget *form);

// The rest of a small form's construction once its designed controls are set
// up (About and the access dialog): the forms' font, a title bar with the
// close box only, and the size it was designed with, fixed.
// Such a form carries the property FixedDialogProperty (true), by which
// screen readers are told it is a dialog.
void setUpFixedDialog(QWidget *form);
constexpr char FixedDialogProperty[] = "varlushFixedDialog";

// Centres a form's frame on its screen's work area the first time the form is
// shown; later showings keep the place it had when it was hidden.
void centreOnFirstShow(QWidget *form);

// Returns once `window` is hidden (hidden, closed or deleted; minimising it
// does not count), dispatching events meanwhile. Returns at once when it is
// not visible.
void waitWhileVisible(QWidget *window);

// Qt gives the keyboard focus to a button pressed with any mouse button; the
// original platform only to one pressed with the left button, so that a right
// or middle press leaves the focus where it was (and a following Space presses
// the button that had it). Makes `button` take the focus from a left press
// only, and still from the keyboard (Tab).
void takeFocusOnLeftPressOnly(QWidget *button);

// Message boxes are only as wide as their text and buttons need, and a window
// manager then cuts a longer caption short. Every message box of the program
// is made wide enough, when first shown, for its caption in a bold title font
// beside the title bar's icon and buttons (about a bar's height each).
void widenMessageBoxes();

// A question in the style of the program's boxes: caption "Информация...",
// no icon, Yes and No with `defaultButton` the default, and no input to the
// program's other windows while it is open. Escape and the close box call the
// command off instead of counting as No; exec() then gives Cancel.
class QuestionBox : public QMessageBox {
public:
    QuestionBox(QWidget *parent, const QString &text, StandardButton defaultButton);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
