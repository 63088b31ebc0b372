/*
 * Converts between a date field's variants, its display text and typed text. A held value is
 * either a QDate or the server's word for an endless date, and display tells them apart by the
 * variant's type. Typed text takes one path: blank gives null, then the endless words are tried,
 * then ParseDate, whose failure raises.
 */
#include "TDateField.h"

#include "ShortDate.h"

#include <QDateTime>

TDateField::TDateField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TDateField::SpecialDate(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == u"infinity" || word == u"+infinity")
        return QStringLiteral("infinity");
    if (word == u"-infinity")
        return QStringLiteral("-infinity");
    return QString();
}

QString TDateField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QDate)
        return ShortDate::ToString(value.toDate());
    return value.toString();   // the server's own word for a date the client cannot hold
}

QDate TDateField::ParseDate(const QString& text, bool* ok)
{
    const QDate date = ShortDate::FromString(text);
    if (ok)
        *ok = date.isValid();
    return date;
}

QVariant TDateField::ConvertText(const QString& text) const
{
    if (text.trimmed().isEmpty())
        return QVariant();
    // A null string means no endless date was named, so "2024-03-15" goes on to the parser.
    if (const QString special = SpecialDate(text); !special.isNull())
        return special;
    bool ok = false;
    const QDate d = ParseDate(text, &ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return d;
}

QVariant TDateField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::QDate: return value.toDate().isValid() ? QVariant(value.toDate()) : QVariant();
    // Drops the time of day: 2024-03-15 18:30 becomes 2024-03-15. An invalid value becomes null
    // without raising.
    case QMetaType::QDateTime: return value.toDateTime().isValid() ? QVariant(value.toDateTime().date()) : QVariant();
    default: return ConvertText(value.toString());
    }
}
