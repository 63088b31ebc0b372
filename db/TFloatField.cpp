/*
 * Converts between doubles and text in the user's locale, with the server's words for NaN and the
 * infinities handled apart from ordinary numbers. DisplayTextOf and ConvertText share the same
 * word constants, so a displayed special value can be typed back. ConvertValue sends strings
 * through ConvertText and converts other variants directly.
 */
#include "TFloatField.h"

#include <QLocale>

#include <cmath>
#include <limits>

TFloatField::TFloatField(QObject* AOwner)
    : TField(AOwner)
{
}

namespace {
// The server's words for the values that are no number.
const QString kNaN = QStringLiteral("NaN");
const QString kInfinity = QStringLiteral("Infinity");
} // namespace

QString TFloatField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    const double v = value.toDouble();
    if (std::isnan(v))
        return kNaN;
    if (std::isinf(v))
        return v > 0 ? kInfinity : u'-' + kInfinity;
    // As few digits as read back to the same double: every digit the server sent.
    return QLocale::system().toString(v, 'g', QLocale::FloatingPointShortest);
}

QVariant TFloatField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    if (s.compare(kNaN, Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // One leading sign is stripped for the comparison only; the sign of the result comes from the
    // full text, so "-infinity" gives negative infinity.
    if (const QString word = s.startsWith(u'+') || s.startsWith(u'-') ? s.mid(1) : s;
        word.compare(kInfinity, Qt::CaseInsensitive) == 0)
        return s.startsWith(u'-') ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    bool ok = false;
    // The locale's form goes first: with a decimal comma, "1,5" reads as 1.5. Text it rejects gets
    // a second try in the C form, with a point.
    double v = QLocale::system().toDouble(s, &ok);
    if (!ok)
        v = s.toDouble(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(text, DisplayName()));
    return v;
}

QVariant TFloatField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    if (value.metaType().id() == QMetaType::QString)
        return ConvertText(value.toString());
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(value.toString(), DisplayName()));
    return v;
}

// Judges one character without its position, so "e+-" passes here and is left for ConvertText to
// reject.
bool TFloatField::IsValidChar(QChar ch) const
{
    // The letters of NaN and Infinity besides the digits, signs, exponent and points.
    return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-' || ch == u'e' || ch == u'E'
        || ch == u'.' || ch == u',' || ch == QLocale::system().decimalPoint().front()
        || QStringLiteral("NaInfity").contains(ch, Qt::CaseInsensitive);
}
