/*
 * Sets the process-wide names a default-constructed QSettings reads, so call it first.
 */
#include "Identity.h"

#include <QCoreApplication>
#include <QString>

void setSettingsIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Varlush"));
    QCoreApplication::setApplicationName(QStringLiteral("varlush-editor"));
}
