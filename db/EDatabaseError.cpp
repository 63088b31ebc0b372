/*
 * Puts a component's object name before a message.
 */
#include "EDatabaseError.h"

#include <QObject>

EDatabaseError::EDatabaseError(const QObject* component, const QString& message)
    : Exception(WithComponent(component, message))
{
}

QString EDatabaseError::WithComponent(const QObject* component, const QString& message)
{
    if (!component || component->objectName().isEmpty())
        return message;
    // Both arguments go in at once, so a "%2" inside the name stays text.
    return QStringLiteral("%1: %2").arg(component->objectName(), message);
}
