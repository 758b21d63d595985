#pragma once

#include <QFont>
#include <QWidget>

// The forms' own font: "MS Sans Serif", 11 pixels high, or the nearest sans
// serif face the system has.
inline void applyFormFont(QWidget *form)
{
    QFont font = form->font();
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setPixelSize(11);
    form->setFont(font);
}
