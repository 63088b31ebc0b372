/*
 * Converts memo values so that empty text becomes null, whether typed or assigned; blanks are kept
 * untrimmed.
 */
#include "TMemoField.h"

TMemoField::TMemoField(QObject* AOwner)
    : TField(AOwner)
{
}

QVariant TMemoField::ConvertText(const QString& text) const
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant TMemoField::ConvertValue(const QVariant& value) const
{
    return value.isNull() ? QVariant() : ConvertText(value.toString());
}
