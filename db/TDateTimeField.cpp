#include "TDateTimeField.h"

#include "ShortDate.h"
#include "TDateField.h"
#include "TTimeField.h"
#include "engine/Column.h"
#include "engine/ValueCodec.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cstdlib>
#include <optional>

namespace {

// The date in the user's format, the time, and the era mark last ("3/15/0044 12:00:00 BC").
QString joined(QDate date, const QString& rest)
{
    const QDate shown = date.year() < 0 ? QDate(-date.year(), date.month(), date.day()) : date;
    return ShortDate::ToString(shown) + u' ' + rest + (date.year() < 0 ? QStringLiteral(" BC") : QString());
}

} // namespace

TDateTimeField::TDateTimeField(QObject* AOwner)
    : TField(AOwner)
{
}

void TDateTimeField::ColumnBound(const engine::Column& info)
{
    m_withTimeZone = info.typeOid == engine::pgtype::Timestamptz;
}

QString TDateTimeField::DisplayTextOf(const QVariant& value) const
{
    if (value.isNull())
        return QString();
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return joined(dt.date(), TTimeField::TimeText(dt.time()));
    }
    // The server's text ("2024-03-31 02:30:00.123456+02", "infinity"): its date in the
    // user's format, the rest as the server wrote it.
    const QString text = value.toString();
    static const QRegularExpression iso(QStringLiteral("^(\\d{4,})-(\\d{2})-(\\d{2}) (.*?)( BC)?$"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return text;
    const int year = m.captured(1).toInt();
    const QDate date(m.captured(5).isEmpty() ? year : -year, m.captured(2).toInt(), m.captured(3).toInt());
    return date.isValid() ? joined(date, m.captured(4)) : text;
}

QVariant TDateTimeField::ConvertText(const QString& text) const
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    if (const QString special = TDateField::SpecialDate(s); !special.isNull())
        return special;
    const auto invalid = [&]() { RaiseConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text)); };

    // ISO's "T" between the date and the time is a blank here.
    s.replace(QRegularExpression(QStringLiteral("(\\d)T(\\d)")), QStringLiteral("\\1 \\2"));
    // The time is the word with a colon, with an offset or "Z" at its end; the rest is the date.
    static const QRegularExpression timeWord(
        QStringLiteral("(?:^|\\s)(\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?)(Z|[+-]\\d{1,2}(?::?\\d{2}){0,2})?(?=\\s|$)"));
    const QRegularExpressionMatch m = timeWord.match(s);
    QString dateText = s;
    QVariant time = QTime(0, 0);
    std::optional<int> offset;
    if (m.hasMatch()) {
        dateText = s.left(m.capturedStart()) + u' ' + s.mid(m.capturedEnd());
        time = TTimeField::ReadTime(m.captured(1));
        // 24:00:00 is no time of a timestamp; digits beyond the millisecond are kept below
        if (!time.isValid() || time.toString().startsWith(QStringLiteral("24:")))
            invalid();
        const QString zone = m.captured(2);
        if (zone == u"Z") {
            offset = 0;
        } else if (!zone.isEmpty()) {
            const QString digits = zone.mid(1).remove(u':');
            if (digits.size() % 2 && digits.size() != 1)
                invalid();
            const QString padded = (digits.size() == 1 ? u'0' + digits : digits).leftJustified(6, u'0');
            const int seconds = padded.left(2).toInt() * 3600 + padded.mid(2, 2).toInt() * 60 + padded.mid(4, 2).toInt();
            offset = zone.front() == u'-' ? -seconds : seconds;
        }
    }
    bool ok = false;
    const QDate date = TDateField::ParseDate(dateText.simplified(), &ok);
    if (!ok)
        invalid();

    if (time.metaType().id() != QMetaType::QTime) {
        // Finer than QDateTime: the server's own text form carries it exactly.
        QString exact = QStringLiteral("%1-%2-%3 %4")
                            .arg(std::abs(date.year()), 4, 10, QLatin1Char('0'))
                            .arg(date.month(), 2, 10, QLatin1Char('0'))
                            .arg(date.day(), 2, 10, QLatin1Char('0'))
                            .arg(time.toString());
        if (offset)
            exact += m.captured(2) == u"Z" ? QStringLiteral("+00") : m.captured(2);
        if (date.year() < 0)
            exact += QStringLiteral(" BC");
        return exact;
    }
    if (offset)
        return QDateTime(date, time.toTime(), Qt::OffsetFromUTC, *offset);
    if (!m_withTimeZone)
        return QDateTime(date, time.toTime(), Qt::UTC);   // a wall-clock reading
    const QDateTime local(date, time.toTime());
    if (!local.isValid())   // skipped by a daylight-saving change of the user's zone
        invalid();
    return local;
}

QVariant TDateTimeField::ConvertValue(const QVariant& value) const
{
    if (value.isNull())
        return QVariant();
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: return value.toDateTime().isValid() ? QVariant(value.toDateTime()) : QVariant();
    case QMetaType::QDate:
        return value.toDate().isValid()
            ? QVariant(m_withTimeZone ? QDateTime(value.toDate(), QTime(0, 0)) : QDateTime(value.toDate(), QTime(0, 0), Qt::UTC))
            : QVariant();
    default: return ConvertText(value.toString());
    }
}
