/*
 * Turns typed text and assigned values into decimal text, so typed digits never pass through a
 * binary floating-point number. ConvertValue formats numbers directly and sends other types
 * through ConvertText.
 */
#include "TBCDField.h"

#include <QLocale>
#include <QRegularExpression>

TBCDField::TBCDField(QObject* AOwner)
    : TField(AOwner)
{
}

QVariant TBCDField::ConvertText(const QString& text) const
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    // The server's words for the numerics that are no number, as it writes them.
    for (const QString& word : {QStringLiteral("NaN"), QStringLiteral("Infinity"), QStringLiteral("-Infinity")}) {
        // Case is normalised and a leading plus dropped: "+infinity" is held as "Infinity".
        if (s.compare(word, Qt::CaseInsensitive) == 0 || (s.startsWith(u'+') && s.mid(1).compare(word, Qt::CaseInsensitive) == 0))
            return word;
    }
    const QString point = QLocale::system().decimalPoint();
    // Only a lone decimal point is translated: with a comma locale "12,50" becomes "12.50", while
    // "1.234,50" is left alone and fails the check below.
    if (point != u"." && s.count(point) == 1 && !s.contains(u'.'))
        s.replace(point, QStringLiteral("."));
    // Accepts "5." and ".5", but not a lone "." or an exponent.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!number.match(s).hasMatch())
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(text, DisplayName()));
    return s;
}

QVariant TBCDField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        // 17 significant digits are enough to identify any double.
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return ConvertText(value.toString());
    }
}

// Judges single characters only; "1-2" passes here and is refused by ConvertText.
bool TBCDField::IsValidChar(QChar ch) const
{
    return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'.' || ch == u','
        || ch == QLocale::system().decimalPoint().front()
        || QStringLiteral("NaInfity").contains(ch, Qt::CaseInsensitive);   // NaN, Infinity
}
