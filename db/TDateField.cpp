#include "TDateField.h"

#include <QDateTime>
#include <QLocale>

TDateField::TDateField(QObject* AOwner)
    : TField(AOwner)
{
}

QString TDateField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    return QLocale::system().toString(value.toDate(), QLocale::ShortFormat);
}

QDate TDateField::ParseDate(const QString& input, bool* ok)
{
    const QString text = input.trimmed();
    const QLocale locale = QLocale::system();
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // The short format, then the same with one-digit days and months allowed.
    QStringList formats{format};
    QString loose = format;
    loose.replace(QStringLiteral("dd"), QStringLiteral("d")).replace(QStringLiteral("MM"), QStringLiteral("M"));
    if (loose != format)
        formats << loose;
    const bool twoDigitYear = format.contains(QStringLiteral("yy")) && !format.contains(QStringLiteral("yyyy"));
    if (twoDigitYear) {   // a four-digit year typed into a two-digit-year format
        QString four = loose;
        four.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        formats << four;
    }
    for (const QString& f : std::as_const(formats)) {
        QDate d = locale.toDate(text, f);
        if (d.isValid()) {
            if (twoDigitYear && !f.contains(QStringLiteral("yyyy")) && d.year() < 1950)
                d = d.addYears(100);   // "24" is 2024, "87" is 1987
            if (ok) *ok = true;
            return d;
        }
    }
    const QDate iso = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (ok) *ok = iso.isValid();
    return iso;
}

QVariant TDateField::ConvertText(const QString& text) const
{
    if (text.trimmed().isEmpty())
        return QVariant();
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
    case QMetaType::QDate: return value.toDate();
    case QMetaType::QDateTime: return value.toDateTime().date();
    default: return ConvertText(value.toString());
    }
}
