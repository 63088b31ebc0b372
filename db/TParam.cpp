/*
 * Turns a parameter's stored variant into the value bound to the statement, according to its
 * declared data type. BindValue handles null first, then converts by type and answers false when
 * the value does not fit; the date and time types fall back on KeepsServerText when Qt finds no
 * valid value. The caller must ignore the output after a false result, since it may already have
 * been written.
 */
#include "TParam.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

TParam::TParam(QObject* parent)
    : QObject(parent)
{
}

// Checks only the shape, not the calendar: "2024-02-30" gives no valid QDate but matches, so it is
// sent as text. On false, out is left as it was.
bool TParam::KeepsServerText(QVariant& out) const
{
    // A value a field holds as the server's text ("infinity", "24:00:00", a timestamp finer
    // than a millisecond) goes as that text; the server judges it.
    static const QRegularExpression serverText(QStringLiteral(
        "^(-?infinity|\\d{4,}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d(\\.\\d+)?([+-]\\d\\d(:\\d\\d){0,2})?)?( BC)?"
        "|\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?)$"));
    if (m_value.metaType().id() != QMetaType::QString || !serverText.match(m_value.toString()).hasMatch())
        return false;
    out = m_value.toString();
    return true;
}

bool TParam::BindValue(QVariant& out) const
{
    // Null comes before the type switch, so a cleared parameter of any type binds as NULL instead
    // of failing to convert.
    if (m_value.isNull()) {
        out = QVariant();
        return true;
    }
    bool ok = true;
    switch (m_dataType) {
    case DB::ftString: case DB::ftFixedChar: case DB::ftMemo: case DB::ftWideString:
        out = m_value.toString();
        return true;
    case DB::ftSmallint: case DB::ftInteger: case DB::ftWord: case DB::ftAutoInc: {
        const qlonglong v = m_value.metaType().id() == QMetaType::QString
            ? m_value.toString().trimmed().toLongLong(&ok) : m_value.toLongLong(&ok);
        // The range is tested before the narrowing to int, which could not hold 2147483648.
        if (!ok || v < -2147483648LL || v > 2147483647LL)
            return false;
        out = int(v);
        return true;
    }
    case DB::ftLargeint: {
        const qlonglong v = m_value.metaType().id() == QMetaType::QString
            ? m_value.toString().trimmed().toLongLong(&ok) : m_value.toLongLong(&ok);
        out = v;
        return ok;
    }
    case DB::ftFloat: case DB::ftCurrency: {
        const double v = m_value.toDouble(&ok);
        out = v;
        return ok;
    }
    case DB::ftBCD: {
        const QString s = m_value.toString().trimmed();
        // The double is thrown away and only proves the text numeric; sending the text keeps the
        // digits, so "0.10" stays "0.10".
        s.toDouble(&ok);
        out = s;
        return ok;
    }
    case DB::ftBoolean:
        // Text is compared with the accepted words because QVariant::toBool would take other
        // non-empty text, such as "no", as true.
        if (m_value.metaType().id() == QMetaType::QString) {
            const QString s = m_value.toString().trimmed().toLower();
            if (s == u"true" || s == u"1") out = true;
            else if (s == u"false" || s == u"0") out = false;
            else return false;
            return true;
        }
        out = m_value.toBool();
        return true;
    case DB::ftDate: {
        QDate d = m_value.metaType().id() == QMetaType::QString
            ? QDate::fromString(m_value.toString().trimmed(), Qt::ISODate) : m_value.toDate();
        out = d;
        return d.isValid() || KeepsServerText(out);
    }
    case DB::ftTime: {
        QTime t = m_value.metaType().id() == QMetaType::QString
            ? QTime::fromString(m_value.toString().trimmed(), Qt::ISODate) : m_value.toTime();
        out = t;
        return t.isValid() || KeepsServerText(out);
    }
    case DB::ftDateTime: {
        QDateTime t = m_value.metaType().id() == QMetaType::QString
            ? QDateTime::fromString(m_value.toString().trimmed(), Qt::ISODate) : m_value.toDateTime();
        out = t;
        return t.isValid() || KeepsServerText(out);
    }
    case DB::ftBytes: case DB::ftVarBytes: case DB::ftBlob:
        out = m_value.toByteArray();
        return true;
    case DB::ftUnknown:
        break;
    }
    out = m_value;
    return true;
}
