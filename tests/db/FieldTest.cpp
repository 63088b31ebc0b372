// Field conversions and messages, and the component conventions the form reader relies on
// (stored settings by name, enumerations by their stored names, stored parameter lists).
#include "db/EDatabaseError.h"
#include "db/ShortDate.h"
#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "db/TDateField.h"
#include "db/TDateTimeField.h"
#include "db/TFloatField.h"
#include "db/TTimeField.h"
#include "db/TIntegerField.h"
#include "db/TLargeintField.h"
#include "db/TParam.h"
#include "db/TParams.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "db/TSmallintField.h"
#include "db/TStringField.h"
#include "db/TUpdateSQL.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <ctime>
#include <limits>
#include <QLocale>
#include <QtTest/QTest>

namespace {
// The message a conversion raises, or "" when it converts.
QString conversionError(const TField& field, const QString& text, QVariant* value = nullptr)
{
    // ConvertText reports a refusal by throwing, so the outcome is turned into text that a test
    // can compare with a single QCOMPARE. Only EDatabaseError is caught; an exception of another
    // type passes through to the caller.
    try {
        const QVariant v = field.ConvertText(text);
        // Reached only when the conversion returned, so after an error the caller's variant still
        // holds what it held before. Callers that want the message alone leave the pointer null.
        if (value)
            *value = v;
        // A null QString compares equal to "", so the empty error cells of the data tables match
        // it.
        return QString();
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
}
} // namespace

// Checks that typed text becomes the right value or the right message, that shown text reads back,
// and that components accept their settings by name. Qt Test runs the private slots as tests; a
// slot ending in _data fills a table, and the slot of the same name then runs once per row,
// fetching the cells by column name. Fields and components are built inside the slots, so the
// tests share only process-wide state: the TZ variable and the default session.
class FieldTest : public QObject {
    Q_OBJECT

private slots:
    void integerText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        // The field name in this pattern must match the one integerText sets. With 12a filled in
        // it reads: '12a' is not a valid integer value for field 'temp_lo'.
        const QString bad = QStringLiteral("'%1' is not a valid integer value for field 'temp_lo'");
        QTest::newRow("plain") << "12" << QVariant(12) << "";
        QTest::newRow("blanks around") << "  42 " << QVariant(42) << "";
        QTest::newRow("plus sign") << "+7" << QVariant(7) << "";
        // Written as a subtraction because 2147483648 does not fit an int: the plain literal with
        // a minus sign would have a wider type, and the QVariant would not hold an int as in the
        // other rows.
        QTest::newRow("smallest") << "-2147483648" << QVariant(-2147483647 - 1) << "";
        QTest::newRow("largest") << "2147483647" << QVariant(2147483647) << "";
        // The empty QVariant is only a filler here; integerText does not look at the value of a
        // row that expects an error.
        QTest::newRow("one past largest") << "2147483648" << QVariant() << bad.arg("2147483648");
        QTest::newRow("one below smallest") << "-2147483649" << QVariant() << bad.arg("-2147483649");
        QTest::newRow("letters") << "12a" << QVariant() << bad.arg("12a");
        QTest::newRow("fraction") << "1.5" << QVariant() << bad.arg("1.5");
        QTest::newRow("inner blank") << "1 2" << QVariant() << bad.arg("1 2");
        // An empty error together with a null value means that the text converts, and converts to
        // NULL.
        QTest::newRow("empty is null") << "" << QVariant() << "";
        QTest::newRow("blanks are null") << "   " << QVariant() << "";
    }
    void integerText()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        TIntegerField field;
        field.SetFieldName(QStringLiteral("temp_lo"));
        // Starts out non-null on purpose: a default QVariant is null already, so the NULL rows
        // would pass even if the conversion had never delivered a value.
        QVariant converted(QStringLiteral("untouched"));
        QCOMPARE(conversionError(field, text, &converted), error);
        if (error.isEmpty()) {
            QCOMPARE(converted.isNull(), value.isNull());
            // toInt() gives 0 for a null variant, so a NULL taken for 0 would go unnoticed in this
            // comparison. The null state is therefore compared first, and the number only when
            // there is one.
            if (!value.isNull())
                QCOMPARE(converted.toInt(), value.toInt());
        }
    }

    void narrowAndWideIntegers()
    {
        TSmallintField small;
        small.SetFieldName(QStringLiteral("s"));
        // 32767 is the largest 16-bit value; one more must be refused with the integer message,
        // not wrapped round to -32768.
        QCOMPARE(conversionError(small, QStringLiteral("32767")), QString());
        QCOMPARE(conversionError(small, QStringLiteral("32768")),
                 QStringLiteral("'32768' is not a valid integer value for field 's'"));
        TLargeintField large;
        large.SetFieldName(QStringLiteral("l"));
        QVariant v;
        // This is 2^63 - 1. A conversion that went through double would round it to 2^63, so the
        // exact comparison also shows that the digits are read as an integer.
        QCOMPARE(conversionError(large, QStringLiteral("9223372036854775807"), &v), QString());
        QCOMPARE(v.toLongLong(), Q_INT64_C(9223372036854775807));
        QCOMPARE(conversionError(large, QStringLiteral("9223372036854775808")),
                 QStringLiteral("'9223372036854775808' is not a valid integer value for field 'l'"));
    }

    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("error");
        // Built from the system locale, since the text differs from user to user. Where the short
        // format has a two-digit year, the row also requires 24 to be read as 2024.
        const QString shortText = QLocale::system().toString(QDate(2024, 3, 1), QLocale::ShortFormat);
        QTest::newRow("user's short format") << shortText << QDate(2024, 3, 1) << "";
        QTest::newRow("ISO") << "2024-03-01" << QDate(2024, 3, 1) << "";
        QTest::newRow("ISO with blanks") << " 2024-12-31 " << QDate(2024, 12, 31) << "";
        QTest::newRow("leap day") << "2024-02-29" << QDate(2024, 2, 29) << "";
        // An invalid QDate stands in both the error rows and the NULL row; the error column tells
        // them apart.
        QTest::newRow("impossible leap day") << "2023-02-29" << QDate() << "'2023-02-29' is not a valid date";
        QTest::newRow("month 13") << "2024-13-01" << QDate() << "'2024-13-01' is not a valid date";
        QTest::newRow("words") << "yesterday" << QDate() << "'yesterday' is not a valid date";
        QTest::newRow("empty is null") << "" << QDate() << "";
    }
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, error);
        TDateField field;
        field.SetFieldName(QStringLiteral("datum"));
        QVariant converted(QStringLiteral("untouched"));
        QCOMPARE(conversionError(field, text, &converted), error);
        if (error.isEmpty()) {
            QCOMPARE(converted.isNull(), !date.isValid());
            if (date.isValid())
                QCOMPARE(converted.toDate(), date);
        }
    }

    void dateShowsInTheShortFormatAndReadsBack()
    {
        TDateField field;
        const QDate d(1999, 12, 31);
        const QString shown = field.DisplayTextOf(d);
        // The expected text takes its pattern from ShortDate::Format rather than
        // QLocale::ShortFormat, so the test follows whatever pattern that helper picks for the
        // locale.
        QCOMPARE(shown, QLocale::system().toString(d, ShortDate::Format(QLocale::system())));
        // The text read back comes from TextOf, not from DisplayTextOf. Day 31 cannot pass for a
        // month, so a reader that swapped day and month would not get this date.
        QCOMPARE(field.ConvertText(field.TextOf(d)).toDate(), d);
        QCOMPARE(field.DisplayTextOf(QVariant()), QString());
    }

    // The server's endless dates: shown by their words, typed in any letter case.
    void specialDates_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("held");
        // The held form is lower case, without blanks and without a plus sign; only the minus sign
        // survives, as it changes the meaning.
        QTest::newRow("infinity") << "infinity" << "infinity";
        QTest::newRow("Infinity with blanks") << " Infinity " << "infinity";
        QTest::newRow("+infinity") << "+infinity" << "infinity";
        QTest::newRow("-INFINITY") << "-INFINITY" << "-infinity";
    }
    void specialDates()
    {
        QFETCH(QString, typed);
        QFETCH(QString, held);
        TDateField date;
        QVariant value;
        QCOMPARE(conversionError(date, typed, &value), QString());
        // The value is held as text, because QDate has no infinite date.
        QCOMPARE(value, QVariant(held));
        QCOMPARE(date.DisplayTextOf(value), held);
        TDateTimeField dateTime;
        // The same variant is used again and still holds the date field's result. The helper
        // overwrites it only on success, so the empty message has to be checked before the value
        // means anything for this field.
        QCOMPARE(conversionError(dateTime, typed, &value), QString());
        QCOMPARE(value, QVariant(held));
        QCOMPARE(dateTime.DisplayTextOf(value), held);
    }

    // Times QTime cannot hold stay the server's text; a shown time reads back the same.
    void times_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("minutes") << "7:05" << QVariant(QTime(7, 5)) << "07:05:00";
        // The fraction .5 is 500 milliseconds, and a fraction that is not zero is shown with three
        // digits.
        QTest::newRow("milliseconds shown") << "23:59:58.5" << QVariant(QTime(23, 59, 58, 500)) << "23:59:58.500";
        // QTime ends at 23:59:59.999, so 24:00 is held as text, brought to the one form 24:00:00
        // however it was typed.
        QTest::newRow("end of the day") << "24:00" << QVariant(QStringLiteral("24:00:00")) << "24:00:00";
        QTest::newRow("end of the day, seconds") << "24:00:00.000" << QVariant(QStringLiteral("24:00:00")) << "24:00:00";
        // QTime counts whole milliseconds and would cut .123456 to .123, so this value stays text
        // with all six digits.
        QTest::newRow("microseconds kept") << "12:00:00.123456" << QVariant(QStringLiteral("12:00:00.123456"))
                                           << "12:00:00.123456";
        // An empty value marks a refused text. This table has no error column; the test builds the
        // message from the typed text.
        QTest::newRow("24:01 is no time") << "24:01" << QVariant() << "";
        QTest::newRow("seconds 60") << "12:00:60" << QVariant() << "";
    }
    void times()
    {
        QFETCH(QString, typed);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        TTimeField time;
        QVariant converted;
        const QString error = conversionError(time, typed, &converted);
        if (!value.isValid()) {
            QCOMPARE(error, QStringLiteral("'%1' is not a valid time").arg(typed));
            return;
        }
        QCOMPARE(error, QString());
        QCOMPARE(converted, value);
        QCOMPARE(time.DisplayTextOf(converted), shown);
        QCOMPARE(time.ConvertText(shown), value);
    }

    // A timestamp without time zone is a wall-clock reading: one that the user's zone skips
    // (a daylight-saving gap) is taken as it is, never as NULL, and shown unchanged.
    void wallClockTimestamps()
    {
        // qgetenv returns a null array when the variable is unset and an empty one when it is set
        // to nothing; the restore at the end relies on that difference.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Budapest");
        // The C library takes up a changed TZ for certain only after tzset().
        tzset();
        TDateTimeField field;
        QVariant value;
        QCOMPARE(conversionError(field, QStringLiteral("2024-03-31 02:30:00"), &value), QString());
        // On this day Budapest clocks jump from 02:00 to 03:00, so 02:30 does not exist as local
        // time. Holding the reading as UTC, which has no gaps, keeps the digits as typed; a local
        // QDateTime would be invalid or shifted.
        QCOMPARE(value.toDateTime(), QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
        // Only the end is compared, because the date in front follows the user's short format.
        QVERIFY(field.DisplayTextOf(value).endsWith(QStringLiteral(" 02:30:00")));
        QCOMPARE(field.ConvertText(field.DisplayTextOf(value)), value);
        // Finer than a millisecond: the server's text, its date shown in the user's format.
        QCOMPARE(conversionError(field, QStringLiteral("0044-03-15 12:00:00.123456 BC"), &value), QString());
        QCOMPARE(value, QVariant(QStringLiteral("0044-03-15 12:00:00.123456 BC")));
        // The shown text has to carry the era and all six fraction digits, or it would read back
        // as another value.
        QCOMPARE(field.ConvertText(field.DisplayTextOf(value)), value);
        // isNull() rather than isEmpty(), so that an unset variable is unset again and one set to
        // nothing is put back as such.
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    }

    void floatsShowEveryDigitAndTheServersWords_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN";
        QTest::newRow("Infinity") << std::numeric_limits<double>::infinity() << "Infinity";
        QTest::newRow("-Infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
        // Sixteen threes are the fewest digits that read back as the same double. The decimal
        // point comes from the locale, so the row holds for users who write a comma too.
        QTest::newRow("a third, all 16 digits") << 1.0 / 3.0
                                           << u'0' + QLocale::system().decimalPoint() + QStringLiteral("3333333333333333");
    }
    void floatsShowEveryDigitAndTheServersWords()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        TFloatField field;
        QCOMPARE(field.DisplayTextOf(value), shown);
        const QVariant back = field.ConvertText(shown);
        // NaN is unequal to everything, itself included, so it needs its own check. For the other
        // rows QCOMPARE on doubles is a fuzzy comparison; it is the text comparison above that
        // pins down every digit.
        if (std::isnan(value))
            QVERIFY(std::isnan(back.toDouble()));
        else
            QCOMPARE(back.toDouble(), value);
    }

    void stringSizeCountsCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("20 letters") << QString(20, u'a') << true;
        QTest::newRow("21 letters") << QString(21, u'a') << false;
        QTest::newRow("20 accented letters") << QString(20, QChar(0x0151)) << true;   // ő: 2 bytes each
        QString emoji;
        // Each of these characters takes two QChars, a surrogate pair, so the finished string has
        // length() 40 and must still fit a size of 20. A check on length() would refuse it.
        for (int i = 0; i < 20; ++i)
            emoji += QString::fromUcs4(U"\U0001F600");
        QTest::newRow("20 characters outside the BMP") << emoji << true;
        QTest::newRow("21 characters outside the BMP") << emoji + QString::fromUcs4(U"\U0001F600") << false;
    }
    void stringSizeCountsCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        TStringField field;
        field.SetFieldName(QStringLiteral("city"));
        // The test sets no size, so 20 is the field's own default. The 20 and 21 character rows
        // and the message below depend on it.
        QCOMPARE(field.Size(), 20);
        QVariant v;
        const QString error = conversionError(field, text, &v);
        if (fits) {
            QCOMPARE(error, QString());
            QCOMPARE(v.toString(), text);   // never cut
        } else {
            QCOMPARE(error, QStringLiteral("'%1' is too long for field 'city' (at most 20 characters)").arg(text));
        }
    }

    void validCharacters()
    {
        TIntegerField integer;
        for (QChar c : QStringLiteral("0123456789+-"))
            QVERIFY2(integer.IsValidChar(c), qPrintable(QString(c)));
        // The blank is refused here although ConvertText accepts blanks around a number: the check
        // on single characters is stricter than the conversion of a whole text.
        for (QChar c : QStringLiteral("aZ .,e/"))
            QVERIFY2(!integer.IsValidChar(c), qPrintable(QString(c)));
        TStringField text;
        QVERIFY(text.IsValidChar(u'a'));
        QVERIFY(text.IsValidChar(u' '));
    }

    void kindsAndAlignment()
    {
        TIntegerField i;
        TSmallintField s;
        TLargeintField l;
        TStringField c;
        TDateField d;
        QCOMPARE(i.KindName(), QStringLiteral("Integer"));
        QCOMPARE(s.KindName(), QStringLiteral("SmallInt"));
        QCOMPARE(l.KindName(), QStringLiteral("LargeInt"));
        QCOMPARE(c.KindName(), QStringLiteral("String"));
        QCOMPARE(d.KindName(), QStringLiteral("Date"));
        // Tested with & because the result is a set of flags and may hold a vertical alignment as
        // well.
        QVERIFY(i.Alignment() & Qt::AlignRight);
        QVERIFY(c.Alignment() & Qt::AlignLeft);
        QCOMPARE(i.DisplayTextOf(QVariant(-5)), QStringLiteral("-5"));
        QCOMPARE(i.DisplayTextOf(QVariant()), QString());
        c.SetFieldName(QStringLiteral("city"));
        // No other label has been set, so the field name serves as the display name.
        QCOMPARE(c.DisplayName(), QStringLiteral("city"));
    }

    // The reader sets stored settings by name, enumerations by their stored names and
    // references as QObject pointers.
    void storedSettingsByName()
    {
        // Parent and owner of the four components below, which are deleted with it when the test
        // ends.
        QObject form;
        auto* query = new TQuery(&form);
        auto* update = new TUpdateSQL(&form);
        auto* source = new TDataSource(&form);
        auto* db = new TDatabase(&form);

        // setProperty returns true only if the class declares the property and the value could be
        // set. An unknown name would merely create a dynamic property and return false, so each
        // result is checked. The text is turned into the enumerator through the names registered
        // with Qt's meta-object system.
        QVERIFY(query->setProperty("UpdateMode", QStringLiteral("upWhereKeyOnly")));
        QCOMPARE(query->UpdateMode(), DB::upWhereKeyOnly);
        // The variant carries a plain QObject pointer, and Qt casts it down to the class the
        // property declares.
        QVERIFY(query->setProperty("UpdateObject", QVariant::fromValue<QObject*>(update)));
        QCOMPARE(query->UpdateObject(), update);
        QCOMPARE(update->DataSet(), query);   // attaching makes the query the set's data set
        QVERIFY(source->setProperty("DataSet", QVariant::fromValue<QObject*>(query)));
        QCOMPARE(source->DataSet(), query);
        QVERIFY(source->setProperty("AutoEdit", false));
        QVERIFY(db->setProperty("TransIsolation", QStringLiteral("tiRepeatableRead")));
        QCOMPARE(db->TransIsolation(), DB::tiRepeatableRead);
        // An entry has the form NAME=value. The lookup below uses another letter case and must
        // find it all the same.
        QVERIFY(db->setProperty("Params", QStringList{QStringLiteral("USER NAME=vorn")}));
        QCOMPARE(db->ParamValue(QStringLiteral("user name")), QStringLiteral("vorn"));
        QVERIFY(query->setProperty("SQL", QStringList{QStringLiteral("SELECT 1")}));

        QObject* item = nullptr;
        // Called by name, without the static type of the list. The return type given here has to
        // match the declared one, so Add must return QObject* and not TParam*.
        QVERIFY(QMetaObject::invokeMethod(query->Params(), "Add", Q_RETURN_ARG(QObject*, item)));
        QVERIFY(item);
        QVERIFY(item->setProperty("DataType", QStringLiteral("ftString")));
        QVERIFY(item->setProperty("ParamType", QStringLiteral("ptUnknown")));
        QVERIFY(item->setProperty("Name", QStringLiteral("s_city")));
        QVERIFY(item->setProperty("Value", QStringLiteral("Pozsony")));
        // Found in another letter case than it was named; the next line checks that it is the very
        // object Add returned, not a copy.
        TParam* param = query->ParamByName(QStringLiteral("S_CITY"));
        QCOMPARE(param, item);
        QCOMPARE(param->DataType(), DB::ftString);
        QCOMPARE(param->ParamType(), DB::ptUnknown);
    }

    // Stored parameters win over those made from the text, whichever the reader sets first.
    void storedParametersWin_data()
    {
        QTest::addColumn<bool>("sqlFirst");
        QTest::newRow("SQL, then Params") << true;
        QTest::newRow("Params, then SQL") << false;
    }
    void storedParametersWin()
    {
        QFETCH(bool, sqlFirst);
        TQuery query;
        query.setObjectName(QStringLiteral("UpdateQuery"));
        const QStringList sql{QStringLiteral("SELECT ssz FROM teszt"), QStringLiteral("WHERE city=:s_city;")};
        // The text and the stored parameter are both set between BeginLoading and Loaded, as they
        // are when a form is read. The marker :s_city would by itself call for a parameter of the
        // same name, so the two sources must be merged whichever came first.
        query.BeginLoading();
        if (sqlFirst)
            query.SetSQL(sql);
        auto* p = qobject_cast<TParam*>(query.Params()->Add());
        p->SetDataType(DB::ftString);
        p->SetName(QStringLiteral("s_city"));
        p->SetValue(QStringLiteral("Pozsony"));
        if (!sqlFirst)
            query.SetSQL(sql);
        query.Loaded();
        // One parameter, not two: the stored one and the marker in the text share a name.
        QCOMPARE(query.Params()->Count(), 1);
        // The pointer is compared, so the stored object itself has to survive; a new parameter
        // with the same name would fail here, as it would lose the stored value and type.
        QCOMPARE(query.Params()->Items(0), p);
        QCOMPARE(p->Value().toString(), QStringLiteral("Pozsony"));
        QCOMPARE(p->DataType(), DB::ftString);
    }

    void newTextKeepsParametersThatKeepTheirNames()
    {
        TQuery query;
        query.setObjectName(QStringLiteral("Query1"));
        query.SetSQL({QStringLiteral("SELECT * FROM teszt WHERE city = :city AND temp_lo > :lo")});
        QCOMPARE(query.Params()->Names(), (QStringList{"city", "lo"}));
        query.ParamByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Pécs"));
        // ':x' inside quotes, comments and casts is no marker.
        query.SetSQL({QStringLiteral("SELECT ':no', 1::int FROM teszt -- :nor"),
                      QStringLiteral("WHERE city = :CITY AND temp_hi < :hi")});
        // Only :CITY and :hi count as markers in the new text. The parameter city matches in spite
        // of the letter case and keeps its value, lo is dropped and hi is added, which makes two.
        QCOMPARE(query.Params()->Count(), 2);
        QCOMPARE(query.ParamByName(QStringLiteral("city"))->AsString(), QStringLiteral("Pécs"));
        QVERIFY(query.Params()->FindParam(QStringLiteral("hi")));
        QVERIFY(!query.Params()->FindParam(QStringLiteral("lo")));
        // FindParam answers an unknown name with null, whereas ParamByName throws. The message
        // begins with the query's object name, set at the top of the test.
        try {
            query.ParamByName(QStringLiteral("lo"));
            QFAIL("no error");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), QStringLiteral("Query1: Parameter 'lo' not found"));
        }
        // Without the check a new text leaves the list alone.
        query.SetParamCheck(false);
        // This text has no markers, so with the check on the list would become empty; it keeps
        // city and hi instead.
        query.SetSQL({QStringLiteral("SELECT 1")});
        QCOMPARE(query.Params()->Count(), 2);
    }

    void sessionByName()
    {
        // An empty name and DEFAULT both lead to the one default session; an unknown name gives a
        // null pointer.
        QCOMPARE(TSession::FindSession(QString()), &TSession::Default());
        QCOMPARE(TSession::FindSession(QStringLiteral("DEFAULT")), &Session());
        QCOMPARE(TSession::FindSession(QStringLiteral("Other")), nullptr);
        TDatabase db;
        // The database is not handed to a session here. Having a name is enough for the default
        // session to find it, in any letter case.
        db.SetDatabaseName(QStringLiteral("teszt"));
        QCOMPARE(Session().FindDatabase(QStringLiteral("TeSzT")), &db);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file is
// included below because a class with Q_OBJECT is defined in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(FieldTest)
#include "FieldTest.moc"
