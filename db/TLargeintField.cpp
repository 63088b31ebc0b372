/*
 * Does the display, parsing and conversion for 64-bit integer fields, where the limits of
 * qlonglong are the only range and the ok flag of the Qt conversions is the only test.
 */
#include "TLargeintField.h"

TLargeintField::TLargeintField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TLargeintField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

QVariant TLargeintField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    // Overflow also clears ok: 9223372036854775807 is accepted, one more is refused.
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, DisplayName()));
    return v;
}

QVariant TLargeintField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    if (value.metaType().id() == QMetaType::QString)
        return ConvertText(value.toString());
    bool ok = false;
    // No detour through double here: above 9007199254740992 it would lose units.
    const qlonglong v = value.toLongLong(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(value.toString(), DisplayName()));
    return v;
}

bool TLargeintField::IsValidChar(QChar ch) const
{
    return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-';
}
