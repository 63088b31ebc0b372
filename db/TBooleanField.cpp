/*
 * Converts between truth values and their text. Null and blank text both mean no value, which is
 * kept distinct from false.
 */
#include "TBooleanField.h"

TBooleanField::TBooleanField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TBooleanField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

QVariant TBooleanField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed().toLower();
    if (s.isEmpty())
        return QVariant();
    if (s == u"true" || s == u"t" || s == u"yes" || s == u"y" || s == u"1")
        return true;
    if (s == u"false" || s == u"f" || s == u"no" || s == u"n" || s == u"0")
        return false;
    // Other words and numbers, "2" for instance, are refused rather than guessed.
    RaiseConvertError(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(text, DisplayName()));
}

QVariant TBooleanField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    // Strings take the same path as typed text, so "no" becomes false; QVariant's own conversion
    // would make it true.
    if (value.metaType().id() == QMetaType::QString)
        return ConvertText(value.toString());
    return value.toBool();
}
