/*
 * Converts column values from the server's text to QVariant and back to statement parameters, and
 * derives a field's kind and size from its type OID and typmod. For dates and times, fromText
 * hands one TextReader from helper to helper; each starts where the last one stopped, so they must
 * run in the order of the text, with the era suffix dropped first. toParam rules out null, then
 * takes integers, then the other types, and writes dates and times in the form fromText reads. No
 * state is kept between calls.
 */
#include "ValueCodec.h"

#include "EngineError.h"
#include "Status.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace engine {

namespace {

constexpr int varHeader = 4;  // typmods of character types count this header

// A small reader over the server's ISO date and time text.
class TextReader {
public:
    // Keeps pointers into the caller's buffer and copies nothing, so the buffer must outlive the
    // reader. The end comes from the length; no terminating NUL is needed.
    TextReader(const char* text, int length) : m_p(text), m_end(text + length) {}

    bool atEnd() const { return m_p >= m_end; }
    char peek() const { return atEnd() ? '\0' : *m_p; }
    bool take(char c)
    {
        // At the end peek gives NUL, which matches none of the separators asked for, so running
        // out of text reads as a missing separator.
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    // Up to `maxDigits` decimal digits; -1 when there is none.
    qint64 number(int maxDigits = 18, int* digits = nullptr)
    {
        qint64 value = 0;
        int count = 0;
        // Digits beyond maxDigits stay unread, so an overlong field makes the caller's next take
        // or atEnd fail. The default of 18 digits always fits a qint64.
        while (!atEnd() && *m_p >= '0' && *m_p <= '9' && count < maxDigits) {
            value = value * 10 + (*m_p - '0');
            ++m_p;
            ++count;
        }
        // The count tells apart fractions that the value alone cannot: "5" and "05" both give 5.
        if (digits)
            *digits = count;
        return count ? value : -1;
    }
    // Drops a trailing " BC"; true when it was there.
    bool dropEraSuffix()
    {
        // The length test comes first so that the view never starts before the unread text.
        if (m_end - m_p >= 3 && std::string_view(m_end - 3, 3) == " BC") {
            m_end -= 3;
            return true;
        }
        return false;
    }

private:
    const char* m_p;
    const char* m_end;
};

QDate readDate(TextReader& in, bool bc)
{
    // Nine digits at most keep the year within an int for the cast below. Words such as "infinity"
    // have no leading digit, so they end here with an invalid date.
    const qint64 year = in.number(9);
    if (year < 0 || !in.take('-'))
        return {};
    const qint64 month = in.number(2);
    if (month < 0 || !in.take('-'))
        return {};
    const qint64 day = in.number(2);
    if (day < 0)
        return {};
    // Qt has no year 0 either: the server's "0001 BC" is Qt's year -1.
    return QDate(bc ? -int(year) : int(year), int(month), int(day));
}

// A time of day; `exact` turns false where QTime cannot hold it (24:00:00, digits beyond
// the millisecond), and the caller keeps the server's text instead.
QTime readTime(TextReader& in, bool& exact)
{
    const qint64 h = in.number(2);
    if (h < 0 || !in.take(':'))
        return {};
    const qint64 m = in.number(2);
    if (m < 0 || !in.take(':'))
        return {};
    const qint64 s = in.number(2);
    if (s < 0)
        return {};
    int ms = 0;
    if (in.take('.')) {
        int digits = 0;
        qint64 fraction = in.number(3, &digits);
        // Scales a short fraction to milliseconds: ".5" gives 5 with one digit, and two rounds
        // make it 500. A point with no digit after it gives -1, which becomes -1000 and makes the
        // QTime invalid.
        while (digits++ < 3)
            fraction *= 10;
        ms = int(fraction);
        // Only nonzero digits count as lost precision: ".123456" leaves 456 and is inexact, while
        // ".123000" leaves 0 and stays exact. With nothing left, number gives -1 and exact is
        // untouched.
        if (in.number() > 0)
            exact = false;   // finer digits than Qt keeps
    }
    if (h == 24) {  // the server allows 24:00:00, the end of the day
        exact = false;
        return QTime(23, 59, 59, 999);
    }
    return QTime(int(h), int(m), int(s), ms);
}

// "+01", "-05:30", "+00:53:28" after a time of day; seconds east of UTC.
std::optional<int> readOffset(TextReader& in)
{
    int sign = 0;
    if (in.take('+'))
        sign = 1;
    else if (in.take('-'))
        sign = -1;
    else
        return std::nullopt;
    // The sign is held apart from the hours, since "-00:30" would lose it in an hour of 0.
    qint64 h = in.number(2), m = 0, s = 0;
    if (h < 0)
        return std::nullopt;
    // A missing part counts as 0. "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    if (in.take(':'))
        m = std::max<qint64>(in.number(2), 0);
    if (in.take(':'))
        s = std::max<qint64>(in.number(2), 0);
    return sign * int(h * 3600 + m * 60 + s);
}

QString dateText(QDate date)
{
    // The year goes out without its sign, so Qt's -44 becomes "0044". The caller adds " BC"
    // itself, because in a timestamp it has to follow the time and the offset.
    const int year = date.year();
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(std::abs(year), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'));
    return text;
}

QString timeText(QTime time)
{
    return time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString offsetText(int seconds)
{
    // The sign is taken before abs drops it: -19800 becomes 19800 and is written "-05:30:00".
    // Seconds are written too, as some historical zone offsets are not whole minutes.
    const QChar sign = seconds < 0 ? u'-' : u'+';
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(sign)
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QVariant doubleFromText(const char* text, int length)
{
    const std::string_view s(text, size_t(length));
    if (s == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (s == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return QByteArray(text, length).toDouble();
}

} // namespace

FieldKind ValueCodec::kindOf(unsigned typeOid, int typmod)
{
    switch (typeOid) {
    case pgtype::Int2: return FieldKind::SmallInt;
    case pgtype::Int4: return FieldKind::Integer;
    case pgtype::Int8: return FieldKind::LargeInt;
    // A typmod below the header size means no declared length, so the column is treated as a Memo;
    // varchar(20) arrives as 24 and is a String.
    case pgtype::Varchar: return typmod >= varHeader ? FieldKind::String : FieldKind::Memo;
    case pgtype::Name: return FieldKind::String;
    case pgtype::Bpchar: return typmod >= varHeader ? FieldKind::FixedChar : FieldKind::Memo;
    case pgtype::Char: return FieldKind::FixedChar;
    case pgtype::Text: return FieldKind::Memo;
    case pgtype::Bool: return FieldKind::Boolean;
    case pgtype::Float4:
    case pgtype::Float8: return FieldKind::Float;
    case pgtype::Numeric: return FieldKind::BCD;
    case pgtype::Date: return FieldKind::Date;
    case pgtype::Time: return FieldKind::Time;
    case pgtype::Timestamp:
    case pgtype::Timestamptz: return FieldKind::DateTime;
    case pgtype::Bytea: return FieldKind::Bytes;
    default: return FieldKind::Unknown;
    }
}

int ValueCodec::sizeOf(unsigned typeOid, int typmod)
{
    switch (typeOid) {
    case pgtype::Varchar:
    case pgtype::Bpchar: return typmod >= varHeader ? typmod - varHeader : 0;
    case pgtype::Name: return 63;
    case pgtype::Char: return 1;
    // The scale sits in the low 16 bits once the header is off: numeric(10,2) has typmod 655366,
    // less 4 is 655362, and the mask leaves 2.
    case pgtype::Numeric: return typmod >= varHeader ? (typmod - varHeader) & 0xffff : 0;
    default: return 0;
    }
}

namespace {

// bytea in the server's escape form: a backslash doubled, other bytes outside the printable
// ASCII range as a backslash and three octal digits. A link whose server connection a pooler
// changes between transactions may meet it although the session asked for hex.
QByteArray byteaFromEscape(const char* text, int length)
{
    QByteArray bytes;
    // Decoding never lengthens the text, so this one reservation is enough.
    bytes.reserve(length);
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (int i = 0; i < length; ++i) {
        // The doubled backslash is tested before the octal form, and both characters are consumed,
        // so the second cannot start another escape.
        if (text[i] == '\\' && i + 1 < length && text[i + 1] == '\\') {
            bytes.append('\\');
            ++i;
        } else if (text[i] == '\\' && i + 3 < length && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            // Each octal digit gives three bits: "\101" is 64 + 0 + 1 = 65, the letter A.
            bytes.append(char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
        } else {
            // A backslash that starts neither form is kept as it is.
            bytes.append(text[i]);
        }
    }
    return bytes;
}

} // namespace

QVariant ValueCodec::fromText(unsigned typeOid, const char* text, int length)
{
    switch (typeOid) {
    case pgtype::Bool:
        return length > 0 && text[0] == 't';
    case pgtype::Int2:
    case pgtype::Int4:
        // The integer cases do not look at `length`: strtol stops at the first character that is
        // not a digit, so the text must be NUL-terminated.
        return int(std::strtol(text, nullptr, 10));
    case pgtype::Int8:
        return qlonglong(std::strtoll(text, nullptr, 10));
    case pgtype::Float4:
    case pgtype::Float8:
        return doubleFromText(text, length);
    case pgtype::Bytea:
        // The two forms cannot be confused: escape text doubles a backslash, so it never begins
        // with a single one before an x. fromRawData only wraps the digits, and fromHex builds
        // bytes of its own that do not depend on `text`.
        if (length >= 2 && text[0] == '\\' && text[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(text + 2, length - 2));
        return byteaFromEscape(text, length);
    case pgtype::Date: {
        // A date QDate cannot hold (infinity, -infinity) stays the server's word.
        TextReader in(text, length);
        const bool bc = in.dropEraSuffix();
        const QDate date = readDate(in, bc);
        // Leftover characters count as failure too, so a date that was only partly understood is
        // never returned.
        if (!date.isValid() || !in.atEnd())
            return QString::fromUtf8(text, length);
        return date;
    }
    case pgtype::Time: {
        TextReader in(text, length);
        bool exact = true;
        const QTime time = readTime(in, exact);
        if (!time.isValid() || !exact || !in.atEnd())
            return QString::fromUtf8(text, length);
        return time;
    }
    case pgtype::Timestamp:
    case pgtype::Timestamptz: {
        // infinity, -infinity and values finer than a millisecond stay the server's text.
        const QString serverText = QString::fromUtf8(text, length);
        TextReader in(text, length);
        const bool bc = in.dropEraSuffix();
        const QDate date = readDate(in, bc);
        if (!date.isValid() || !in.take(' '))
            return serverText;
        bool exact = true;
        const QTime time = readTime(in, exact);
        if (!time.isValid() || !exact)
            return serverText;
        if (typeOid == pgtype::Timestamp) {
            // A wall-clock reading: in UTC, which has no daylight-saving gap to fall into.
            return in.atEnd() ? QVariant(QDateTime(date, time, Qt::UTC)) : QVariant(serverText);
        }
        const std::optional<int> offset = readOffset(in);
        if (!offset || !in.atEnd())
            return serverText;
        // The offset fixes the instant, and toLocalTime changes only how it is shown:
        // 12:00:00-05:30 is 17:30 UTC, given in the zone of this machine.
        return QDateTime(date, time, Qt::OffsetFromUTC, *offset).toLocalTime();
    }
    default:
        // Character kinds, numeric (kept exact as text) and every other type as text.
        return QString::fromUtf8(text, length);
    }
}

bool ValueCodec::isNull(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // In Qt 6 a variant that holds a null QString is not null itself, so the value inside has to
    // be asked. An empty but non-null string or byte array is a value, not NULL.
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().isNull();
    case QMetaType::QByteArray: return value.toByteArray().isNull();
    case QMetaType::QDate: return !value.toDate().isValid();
    case QMetaType::QTime: return !value.toTime().isValid();
    case QMetaType::QDateTime: return !value.toDateTime().isValid();
    default: return false;
    }
}

bool ValueCodec::isIntegerType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

ValueCodec::Param ValueCodec::toParam(const QVariant& value)
{
    Param param;
    // A fresh Param is already NULL, so returning it unchanged is enough. The test must come
    // first, or an invalid date would be formatted as text below.
    if (isNull(value))
        return param;
    param.isNull = false;

    if (isIntegerType(value.metaType())) {
        param.data = value.toString().toLatin1();
        return param;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        param.data = value.toBool() ? "true" : "false";
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // A float is widened first, so the shortest form is that of the double: 0.1f goes out as
        // 0.10000000149011612, while the double 0.1 stays "0.1".
        const double d = value.toDouble();
        if (std::isnan(d))
            param.data = "NaN";
        else if (std::isinf(d))
            param.data = d > 0 ? "Infinity" : "-Infinity";
        else
            param.data = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case QMetaType::QByteArray:
        // Raw bytes: the server takes them as they are for bytea and character columns.
        param.binary = true;
        param.data = value.toByteArray();
        break;
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        param.data = (dateText(date) + (date.year() < 0 ? QStringLiteral(" BC") : QString())).toLatin1();
        break;
    }
    case QMetaType::QTime:
        param.data = timeText(value.toTime()).toLatin1();
        break;
    case QMetaType::QDateTime: {
        // With the offset, so a timestamptz gets the instant; a plain timestamp ignores it.
        const QDateTime dt = value.toDateTime();
        const QDate date = dt.date();
        // The era comes last, after the offset, which is where dropEraSuffix looks for it on the
        // way back.
        param.data = (dateText(date) + u' ' + timeText(dt.time()) + offsetText(dt.offsetFromUtc())
                      + (date.year() < 0 ? QStringLiteral(" BC") : QString()))
                         .toLatin1();
        break;
    }
    default: {
        if (!value.canConvert<QString>()) {
            throw EngineError(status::InvalidValue,
                              QStringLiteral("A value of type %1 cannot be sent to the server")
                                  .arg(QString::fromLatin1(value.typeName())));
        }
        // Strings come this way as well, among them the numerics and the dates such as "infinity"
        // that fromText left as text.
        const QString text = value.toString();
        // Checked before sending because PostgreSQL text cannot hold this character and libpq
        // takes text parameters as C strings, which end at it.
        if (text.contains(QChar(0))) {
            throw EngineError(status::InvalidValue,
                              QStringLiteral("A text value cannot contain the character NUL"));
        }
        param.data = text.toUtf8();
        break;
    }
    }
    return param;
}

} // namespace engine
