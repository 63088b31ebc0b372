#include "TDateTimeField.h"

#include "TDateField.h"

#include <QDateTime>
#include <QLocale>

TDateTimeField::TDateTimeField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TDateTimeField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    const QDateTime dt = value.toDateTime();
    return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + u' '
         + dt.time().toString(QStringLiteral("HH:mm:ss"));
}

QVariant TDateTimeField::ConvertText(const QString& text) const
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!iso.isValid())
        iso = QDateTime::fromString(QString(s).replace(u' ', u'T'), Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    // The short date, then a time after the last blank (no time: midnight).
    const qsizetype blank = s.lastIndexOf(u' ');
    bool ok = false;
    QDate d = TDateField::ParseDate(s, &ok);
    if (ok)
        return QDateTime(d, QTime(0, 0));
    if (blank > 0) {
        d = TDateField::ParseDate(s.left(blank), &ok);
        const QString timeText = s.mid(blank + 1);
        QTime t = QTime::fromString(timeText, QStringLiteral("H:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(timeText, QStringLiteral("H:mm"));
        if (ok && t.isValid())
            return QDateTime(d, t);
    }
    RaiseConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
}

QVariant TDateTimeField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: return value.toDateTime();
    case QMetaType::QDate: return QDateTime(value.toDate(), QTime(0, 0));
    default: return ConvertText(value.toString());
    }
}
