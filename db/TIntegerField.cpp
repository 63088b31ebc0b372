/*
 * Converts between stored variants, display text and typed text for 32-bit integer fields. Both
 * conversions end in a check against the virtual bounds, and text given as a value takes the
 * typed-text path.
 */
#include "TIntegerField.h"

TIntegerField::TIntegerField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TIntegerField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

QVariant TIntegerField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (!ok || v < MinValue() || v > MaxValue())
        RaiseConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, DisplayName()));
    return int(v);
}

QVariant TIntegerField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    if (value.metaType().id() == QMetaType::QString)
        return ConvertText(value.toString());
    bool ok = false;
    const double d = value.toDouble(&ok);
    const qlonglong v = value.toLongLong();
    // Fractions fail the round trip through qlonglong: for 2.5 the whole number differs from d, so
    // the value is refused rather than rounded.
    if (!ok || double(v) != d || v < MinValue() || v > MaxValue())
        RaiseConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(value.toString(), DisplayName()));
    return int(v);
}

// Judges single characters, so "1-2" passes here and is refused by ConvertText.
bool TIntegerField::IsValidChar(QChar ch) const
{
    return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-';
}
