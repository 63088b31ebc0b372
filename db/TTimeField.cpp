/*
 * Converts between typed or server text and time values. ConvertValue passes anything that is not
 * already a date or time to ConvertText, which relies on ReadTime; an invalid QVariant from
 * ReadTime means the text is no time. A value is therefore a QTime or a string, and DisplayTextOf
 * has to handle both.
 */
#include "TTimeField.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

TTimeField::TTimeField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TTimeField::TimeText(const QTime& time)
{
    return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QString TTimeField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QTime)
        return TimeText(value.toTime());
    return value.toString();   // kept as the server's text
}

QVariant TTimeField::ReadTime(const QString& text)
{
    // Minutes are required, seconds optional: an absent group captures as empty text, which
    // toInt() reads as 0.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,6}))?)?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return QVariant();
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int s = m.captured(3).toInt();
    QString fraction = m.captured(4);
    // Also true for "24:00", where the fraction is empty and both counts are 0.
    if (h == 24 && min == 0 && s == 0 && fraction.count(u'0') == fraction.size())
        return QStringLiteral("24:00:00");   // the end of the day, which the server keeps
    // Trailing zeros carry no precision: ".120000" becomes "12" and still fits a QTime.
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    const QTime whole(h, min, s);
    if (!whole.isValid())
        return QVariant();
    if (fraction.size() > 3)   // finer than QTime: the exact text
        return whole.toString(QStringLiteral("HH:mm:ss")) + u'.' + fraction;
    // Padding on the right gives milliseconds: "5" becomes 500, "05" becomes 50.
    return whole.addMSecs(QString(fraction).leftJustified(3, u'0').toInt());
}

QVariant TTimeField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    const QVariant time = ReadTime(s);
    if (!time.isValid())
        RaiseConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return time;
}

QVariant TTimeField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::QTime: return value.toTime().isValid() ? QVariant(value.toTime()) : QVariant();
    case QMetaType::QDateTime: return value.toDateTime().isValid() ? QVariant(value.toDateTime().time()) : QVariant();
    default: return ConvertText(value.toString());
    }
}
