// Values both ways: what each server type becomes on the client, and how each client
// value arrives as a parameter.
#include "EngineFixture.h"
#include "tests/support/TestCluster.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QSize>
#include <QtTest/QTest>
#include <cmath>
#include <ctime>
#include <limits>

using namespace engine;

// Runs SQL through the fixture's connection and checks how values cross between server and client
// in both directions. Reading tests select an expression and compare the QVariant that arrives;
// sending tests pass a value as $1 and let the server report what it got as text; the round-trip
// tests do both. Each function ending in _data fills the table of the test it is named after,
// which Qt Test then runs once per row. The process's time zone is set first, because the local
// date-times among the values depend on it.
class ValueTest : public EngineServerTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone with a daylight-saving gap: 2024-03-31 02:00-03:00 does not exist there.
        qputenv("TZ", "Europe/Budapest");
        // Changing the variable alone need not reach the C library, which keeps the zone it has
        // read; tzset makes it read TZ again.
        tzset();
        EngineServerTest::initTestCase();
    }

    void readsEachKind_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("null") << "NULL::integer" << QVariant();
        // The parentheses matter: :: binds tighter than the minus sign, so without them 32768
        // would be cast first, one past the int2 range.
        QTest::newRow("int2") << "(-32768)::int2" << QVariant(int(-32768));
        QTest::newRow("int4") << "2147483647" << QVariant(int(2147483647));
        // Built by subtraction so that no literal exceeds int8: 9223372036854775808 by itself is
        // one too many.
        QTest::newRow("int8") << "(-9223372036854775807 - 1)::int8" << QVariant(qlonglong(std::numeric_limits<qlonglong>::min()));
        QTest::newRow("varchar, UTF-8") << "'Győr ő'::varchar(20)" << QVariant(QStringLiteral("Győr ő"));
        QTest::newRow("char keeps its blanks") << "'ab'::char(4)" << QVariant(QStringLiteral("ab  "));
        QTest::newRow("empty text is not null") << "''::text" << QVariant(QStringLiteral(""));
        QTest::newRow("date") << "DATE '2024-03-01'" << QVariant(QDate(2024, 3, 1));
        QTest::newRow("date BC") << "DATE '0044-03-15 BC'" << QVariant(QDate(-44, 3, 15));
        QTest::newRow("date, the server's last") << "DATE '5874897-12-31'" << QVariant(QDate(5874897, 12, 31));
        QTest::newRow("date, the server's first") << "DATE '4713-01-01 BC'" << QVariant(QDate(-4713, 1, 1));
        QTest::newRow("date infinity, the server's word") << "DATE 'infinity'" << QVariant(QStringLiteral("infinity"));
        QTest::newRow("date -infinity, the server's word") << "DATE '-infinity'" << QVariant(QStringLiteral("-infinity"));
        // A timestamp has no zone, and the expected value holds its reading in UTC, which has no
        // gaps; the next row, 02:30 on 31 March, could not be held in Budapest local time.
        QTest::newRow("timestamp, a wall-clock reading")
            << "TIMESTAMP '2024-03-01 12:34:56.789'" << QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56, 789), Qt::UTC));
        QTest::newRow("timestamp in the user's daylight-saving gap")
            << "TIMESTAMP '2024-03-31 02:30:00'" << QVariant(QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
        QTest::newRow("timestamp finer than a millisecond, the server's text")
            << "TIMESTAMP '2024-03-01 12:34:56.789912'" << QVariant(QStringLiteral("2024-03-01 12:34:56.789912"));
        QTest::newRow("timestamp infinity") << "TIMESTAMP 'infinity'" << QVariant(QStringLiteral("infinity"));
        QTest::newRow("timestamptz -infinity") << "TIMESTAMPTZ '-infinity'" << QVariant(QStringLiteral("-infinity"));
        // QTime ends at 23:59:59.999, so 24:00:00 has no value there and must not turn into 00:00.
        QTest::newRow("time 24:00:00, the end of the day") << "TIME '24:00:00'" << QVariant(QStringLiteral("24:00:00"));
        QTest::newRow("time finer than a millisecond") << "TIME '12:00:00.000001'" << QVariant(QStringLiteral("12:00:00.000001"));
        QTest::newRow("interval as the server's text") << "INTERVAL '1 year 2 mons 3 days 04:05:06.5'"
                                                       << QVariant(QStringLiteral("1 year 2 mons 3 days 04:05:06.5"));
        // 12:00 at +05:30 is 06:30 UTC, which the expected value shows as 07:30 Budapest winter
        // time.
        QTest::newRow("timestamptz is an instant")
            << "TIMESTAMPTZ '2024-03-01 12:00:00+05:30'"
            << QVariant(QDateTime(QDate(2024, 3, 1), QTime(6, 30), Qt::UTC).toLocalTime());
        QTest::newRow("time") << "TIME '23:59:58.5'" << QVariant(QTime(23, 59, 58, 500));
        QTest::newRow("bool true") << "true" << QVariant(true);
        QTest::newRow("bool false") << "false" << QVariant(false);
        QTest::newRow("float8") << "0.1::float8" << QVariant(0.1);
        QTest::newRow("float4") << "1.5::float4" << QVariant(1.5);
        QTest::newRow("float infinity") << "'-Infinity'::float8" << QVariant(-std::numeric_limits<double>::infinity());
        QTest::newRow("numeric stays exact")
            << "12345678901234567890.125::numeric(30,3)" << QVariant(QStringLiteral("12345678901234567890.125"));
        // The length is given because the first byte is zero, and a plain C string would end
        // there.
        QTest::newRow("bytea") << "'\\x00ff27'::bytea" << QVariant(QByteArray("\x00\xff'", 3));
        QTest::newRow("other types as text") << "'{\"a\": 1}'::json" << QVariant(QStringLiteral("{\"a\": 1}"));
    }
    void readsEachKind()
    {
        QFETCH(QString, expression);
        QFETCH(QVariant, expected);
        const QVariant value = EngineFixture::value(*connection, QStringLiteral("SELECT ") + expression);
        // Compared before the values, since QVariant finds an int and a qlonglong of the same
        // number equal and would let a wrong type pass. In the null row both sides must be the
        // untyped, invalid QVariant.
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
        if (expected.typeId() == QMetaType::QDateTime)
            QCOMPARE(value.toDateTime().toMSecsSinceEpoch(), expected.toDateTime().toMSecsSinceEpoch());
    }

    // NaN equals nothing, itself included, so it cannot be a row of the table above; a NULL or a
    // failed conversion would give 0 here and fail.
    void readsNotANumber()
    {
        QVERIFY(std::isnan(EngineFixture::value(*connection, QStringLiteral("SELECT 'NaN'::float8")).toDouble()));
    }

    // The server casts each parameter and writes the result as text, so only a plain string has to
    // be read back and a mistake in reading a type cannot cover one in sending it.
    void sendsEachKind_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expression");  // over $1, giving text
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QVariant() << "($1::int IS NULL)::text" << "true";
        // A null QString inside a valid QVariant must still arrive as NULL, while the empty string
        // of the next row must not.
        QTest::newRow("null string") << QVariant(QString()) << "($1::text IS NULL)::text" << "true";
        QTest::newRow("empty string") << QVariant(QStringLiteral("")) << "($1::text IS NULL)::text" << "false";
        QTest::newRow("int") << QVariant(-7) << "$1::int::text" << "-7";
        QTest::newRow("int8") << QVariant(qlonglong(9223372036854775807LL)) << "$1::int8::text" << "9223372036854775807";
        QTest::newRow("bool") << QVariant(true) << "$1::bool::text" << "true";
        // Compared on the server as float8, so a parameter written with too few digits, and so
        // naming another double, gives false.
        QTest::newRow("double, exactly") << QVariant(0.1) << "($1::float8 = 0.1::float8)::text" << "true";
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << "$1::date::text" << "2024-02-29";
        QTest::newRow("date BC") << QVariant(QDate(-44, 3, 15)) << "$1::date::text" << "0044-03-15 BC";
        QTest::newRow("time") << QVariant(QTime(1, 2, 3, 4)) << "$1::time::text" << "01:02:03.004";
        // No zone is given, so this is local time; the reading 12:34:56.789 must arrive as it
        // stands, not moved by the hour to UTC.
        QTest::newRow("timestamp keeps the wall clock")
            << QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 34, 56, 789)))
            << "$1::timestamp::text" << "2024-03-01 12:34:56.789";
        // 12:00 at an offset of 3600 seconds is 11:00 UTC, which is 1709290800 seconds after 1970
        // began.
        QTest::newRow("timestamptz keeps the instant")
            << QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::OffsetFromUTC, 3600))
            << "extract(epoch FROM $1::timestamptz)::text" << "1709290800.000000";
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01'\xff", 4)) << "$1::bytea::text" << "\\x000127ff";
        QTest::newRow("bytes into text") << QVariant(QByteArray("Győr")) << "$1::text" << "Győr";
        QTest::newRow("string with quotes") << QVariant(QStringLiteral("a'b\"c;")) << "$1::text" << "a'b\"c;";
        QTest::newRow("numeric from string") << QVariant(QStringLiteral("1.10")) << "$1::numeric::text" << "1.10";
    }
    void sendsEachKind()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT ") + expression, {value}).toString(), expected);
    }

    void sentValuesComeBackEqual_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::newRow("date") << QVariant(QDate(1999, 12, 31)) << "date";
        QTest::newRow("timestamp") << QVariant(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0, 1), Qt::UTC)) << "timestamp";
        QTest::newRow("timestamptz") << QVariant(QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59, 999))) << "timestamptz";
        QTest::newRow("float8") << QVariant(1.0 / 3.0) << "float8";
        // 256 zero bytes and then an x: the x comes back only if no step on the way stops at a
        // zero byte.
        QTest::newRow("bytea") << QVariant(QByteArray(256, '\0').append("x")) << "bytea";
        QTest::newRow("text") << QVariant(QStringLiteral("ű\r\n\t")) << "text";
    }
    void sentValuesComeBackEqual()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        const QVariant back = EngineFixture::value(*connection, QStringLiteral("SELECT $1::%1").arg(type), {value});
        QCOMPARE(back, value);
    }

    // bytea as the server writes it in either of its forms: a link whose server connection a
    // pooler changes between transactions may meet the server's own bytea_output, not the
    // session's. The form is set for the one statement (set_config before the row is sent).
    void readsByteaInEitherForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QByteArray>("expected");
        // The literals are in hex, which the server accepts whatever form it writes. In the escape
        // form a backslash is doubled and bytes outside the printable range become octal: 5c5c3030
        // is written as four backslashes and 00, which must not be taken for an octal code, and
        // 7f, 80 and 09 become \177, \200 and \011.
        const QList<std::pair<const char*, QByteArray>> values{
            {"\\x", QByteArray()},
            {"\\x00ff27", QByteArray("\x00\xff'", 3)},
            {"\\x5c78", QByteArray("\\x")},                     // a backslash and x: not the hex mark
            {"\\x5c5c3030", QByteArray("\\\\00")},            // doubled backslash, then digits
            {"\\x7f80097e20", QByteArray("\x7f\x80\t~ ", 5)},  // the printable range's edges
        };
        for (const char* form : {"hex", "escape"}) {
            for (const auto& [literal, bytes] : values)
                QTest::addRow("%s %s", form, literal) << QString::fromLatin1(form) << QString::fromLatin1(literal) << bytes;
        }
    }
    void readsByteaInEitherForm()
    {
        QFETCH(QString, form);
        QFETCH(QString, literal);
        QFETCH(QByteArray, expected);
        // The row is sent, and its bytea written out, after the setting is made.
        const QString sql = QStringLiteral("SELECT v, pg_catalog.current_setting('bytea_output') "
                                           "FROM (SELECT pg_catalog.set_config('bytea_output', '%1', true)) s, "
                                           "LATERAL (SELECT '%2'::bytea AS v) t")
                                .arg(form, literal);
        const QVector<QVector<QVariant>> rows = EngineFixture::rows(*connection, sql);
        QCOMPARE(rows.size(), 1);
        // Proves that the setting was in force for the row: with the server still writing hex, the
        // escape rows would pass without testing anything.
        QCOMPARE(rows.first().value(1).toString(), form);
        const QVariant value = rows.first().value(0);
        QCOMPARE(value.typeId(), int(QMetaType::QByteArray));
        QCOMPARE(value.toByteArray(), expected);
    }

    // Any value as read goes back to the server as exactly the same value: what the client
    // cannot hold itself travels as the server's own text.
    void readValuesGoBackUnchanged_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("type");
        // These lean to the edges: 02:30 on 27 October comes twice in Budapest, 1e-320 is below
        // the normal range of a double, and 24:00:00 and the six-digit fractions do not fit Qt's
        // time types.
        const QList<std::pair<const char*, const char*>> values{
            {"infinity", "date"}, {"-infinity", "date"}, {"5874897-12-31", "date"}, {"4713-11-24 BC", "date"},
            {"0001-01-01", "date"}, {"0044-03-15 BC", "date"},
            {"24:00:00", "time"}, {"12:00:00.123456", "time"}, {"23:59:59.999", "time"},
            {"infinity", "timestamp"}, {"-infinity", "timestamp"}, {"2024-03-31 02:30:00", "timestamp"},
            {"2024-10-27 02:30:00", "timestamp"}, {"0044-03-15 12:00:00 BC", "timestamp"},
            {"2024-03-01 12:34:56.789912", "timestamp"}, {"294276-12-31 23:59:59", "timestamp"},
            {"infinity", "timestamptz"}, {"2024-03-31 01:30:00+00", "timestamptz"},
            {"2024-03-01 12:34:56.789912+00", "timestamptz"},
            {"123456789012345678901234567890.123456789", "numeric"}, {"NaN", "numeric"}, {"Infinity", "numeric"},
            {"NaN", "float8"}, {"Infinity", "float8"}, {"-Infinity", "float8"}, {"0.1", "float8"},
            {"1e-320", "float8"}, {"0.1", "float4"}, {"1 year 2 mons 3 days 04:05:06.5", "interval"},
            {"\\x", "bytea"}, {"\\x00ff", "bytea"}};
        for (const auto& [literal, type] : values)
            QTest::addRow("%s %s", type, literal) << QString::fromLatin1(literal) << QString::fromLatin1(type);
    }
    void readValuesGoBackUnchanged()
    {
        QFETCH(QString, literal);
        QFETCH(QString, type);
        const QString cast = QStringLiteral("'%1'::%2").arg(literal, type);
        const QVariant read = EngineFixture::value(*connection, QStringLiteral("SELECT ") + cast);
        QVERIFY2(!read.isNull(), "read as NULL");
        // Equality alone is too weak, since numeric 1.10 and 1.1 are equal; comparing the text
        // forms as well catches a lost digit or scale. The two-argument arg replaces both markers
        // in one pass, so nothing inside the literal is replaced again.
        const QVariant same = EngineFixture::value(
            *connection, QStringLiteral("SELECT ($1::%1 IS NOT DISTINCT FROM %2 AND $1::%1::text = %2::text)::text").arg(type, cast),
            {read});
        QCOMPARE(same.toString(), QStringLiteral("true"));
    }

    // A QSize has no conversion to text, so execute must refuse it with InvalidValue instead of
    // sending an empty or null parameter.
    void valueWithoutATextForm()
    {
        try {
            connection->execute(QStringLiteral("SELECT $1"), {QVariant::fromValue(QSize(1, 2))});
            QFAIL("a size went to the server");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::InvalidValue);
        }
    }
};

QTEST_GUILESS_MAIN(ValueTest)
#include "ValueTest.moc"
