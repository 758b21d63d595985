#pragma once

#include <QFont>
#include <QScreen>
#include <QWidget>

// What the three forms share: their font, and their first placement.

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

// Centres a form's frame on its screen's work area.
inline void centreOnScreen(QWidget *form)
{
    if (QScreen *s = form->screen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        form->move(frame.topLeft());
    }
}
