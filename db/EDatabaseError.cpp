#include "EDatabaseError.h"

#include <QObject>

EDatabaseError::EDatabaseError(const QObject* component, const QString& message)
    : Exception(withComponent(component, message))
{
}

QString EDatabaseError::withComponent(const QObject* component, const QString& message)
{
    if (!component || component->objectName().isEmpty())
        return message;
    return QStringLiteral("%1: %2").arg(component->objectName(), message);
}
