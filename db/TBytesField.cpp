/*
 * Shows a fixed placeholder for binary values and refuses text input, except that empty text
 * converts to null.
 */
#include "TBytesField.h"

TBytesField::TBytesField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TBytesField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : QStringLiteral("(Bytes)");
}

QVariant TBytesField::ConvertText(const QString& text) const
{
    if (text.isEmpty())
        return QVariant();
    RaiseConvertError(QStringLiteral("Field '%1' cannot be modified as text").arg(DisplayName()));
}
