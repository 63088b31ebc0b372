// Dates in the short date format of a table of locales: the year always in full, the era
// mark before Christ, the locale's order, separators and digits; reading back what is
// shown, ISO in every locale, the two-digit-year rule and texts that are no date.
#include "db/ShortDate.h"

#include <QDate>
#include <QLocale>
#include <QtTest/QTest>

namespace {
// The dates every locale must show and read back: the first day of the calendar, a date
// before Christ, one of each neighbouring century, and the server's last date.
const QList<QDate> kDates{QDate(1, 1, 1), QDate(-44, 3, 15), QDate(1899, 12, 31), QDate(2075, 3, 5),
                          QDate(5874897, 12, 31), QDate(-4713, 11, 24)};
// Crossed with kDates in readsBackWhatItShows_data, nine locales by six dates give 54 rows. Among
// them are month-first, day-first and year-first orders, month names (C), literal text after the
// year (bg_BG) and non-Latin digits (ar_SA).
const QStringList kLocales{"en_US", "hu_HU", "ja_JP", "sv_SE", "de_DE", "C", "bg_BG", "ar_SA", "ko_KR"};
} // namespace

// Qt Test calls each test slot once for each row its _data twin adds, and QFETCH finds a value by
// column name and type, so the two must change together. Locale and current date are passed in, so
// no result depends on the machine's settings or clock.
class ShortDateTest : public QObject {
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // en_US's own short format is M/d/yy: the year is widened, the order kept.
        QTest::newRow("en_US 0001") << "en_US" << QDate(1, 1, 1) << "1/1/0001";
        // QDate has no year 0 and counts 44 BC as -44. The text shows the year without its sign,
        // filled up to four digits, and the mark carries the era.
        QTest::newRow("en_US 44 BC") << "en_US" << QDate(-44, 3, 15) << "3/15/0044 BC";
        QTest::newRow("en_US 1899") << "en_US" << QDate(1899, 12, 31) << "12/31/1899";
        QTest::newRow("en_US 2075") << "en_US" << QDate(2075, 3, 5) << "3/5/2075";
        // Four digits are a minimum width, not a limit: a seven-digit year comes out whole.
        QTest::newRow("en_US last") << "en_US" << QDate(5874897, 12, 31) << "12/31/5874897";
        QTest::newRow("hu_HU 1899") << "hu_HU" << QDate(1899, 12, 31) << "1899. 12. 31.";
        QTest::newRow("hu_HU 44 BC") << "hu_HU" << QDate(-44, 3, 15) << "0044. 03. 15. BC";
        QTest::newRow("ja_JP 2075") << "ja_JP" << QDate(2075, 3, 5) << "2075/03/05";
        QTest::newRow("sv_SE last") << "sv_SE" << QDate(5874897, 12, 31) << "5874897-12-31";
        QTest::newRow("de_DE 1899") << "de_DE" << QDate(1899, 12, 31) << "31.12.1899";
        QTest::newRow("de_DE 2075") << "de_DE" << QDate(2075, 3, 5) << "05.03.2075";
        QTest::newRow("C 0001") << "C" << QDate(1, 1, 1) << "1 Jan 0001";
        QTest::newRow("C 44 BC") << "C" << QDate(-44, 3, 15) << "15 Mar 0044 BC";
        QTest::newRow("bg_BG quoted text") << "bg_BG" << QDate(2075, 3, 5) << QString::fromUtf8("5.03.2075 г.");
        QTest::newRow("ko_KR yy. M. d.") << "ko_KR" << QDate(1899, 12, 31) << "1899. 12. 31.";
        // A right-to-left mark (U+200F) stands before each slash. It is invisible but part of the
        // text, so the comparison fails without it.
        QTest::newRow("ar_SA own digits") << "ar_SA" << QDate(2075, 3, 5)
                                          << QString::fromUtf8("٥\u200F/٣\u200F/٢٠٧٥");
    }
    void shown()
    {
        QFETCH(QString, locale);
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(ShortDate::ToString(date, QLocale(locale)), text);
    }

    void formatWidensOnlyTheYear_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("format");
        QTest::newRow("en_US") << "en_US" << "M/d/yyyy";
        QTest::newRow("de_DE") << "de_DE" << "dd.MM.yyyy";
        QTest::newRow("hu_HU") << "hu_HU" << "yyyy. MM. dd.";
        QTest::newRow("C") << "C" << "d MMM yyyy";
        // The single quotes belong to the pattern: they mark the text after the year as literal,
        // and shown() expects it without them.
        QTest::newRow("bg_BG") << "bg_BG" << QString::fromUtf8("d.MM.yyyy' г.'");
    }
    void formatWidensOnlyTheYear()
    {
        QFETCH(QString, locale);
        QFETCH(QString, format);
        QCOMPARE(ShortDate::Format(QLocale(locale)), format);
    }

    // Whatever a locale shows reads back as the same date, before Christ and after 9999 too.
    void readsBackWhatItShows_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDate>("date");
        for (const QString& locale : kLocales)
            for (const QDate& date : kDates)
                QTest::addRow("%s %s", qPrintable(locale), qPrintable(date.toString(Qt::ISODate))) << locale << date;
    }
    void readsBackWhatItShows()
    {
        QFETCH(QString, locale);
        QFETCH(QDate, date);
        const QString shown = ShortDate::ToString(date, QLocale(locale));
        // The full year is what makes this work: 1899 shown as 99 would come back as 1999, the
        // nearest such year to 2026.
        QCOMPARE(ShortDate::FromString(shown, QLocale(locale), QDate(2026, 12, 15)), date);
    }

    void typed_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");   // invalid: no date
        // A default QDate is invalid, and two invalid dates compare equal, so these rows pass only
        // when FromString returns an invalid date.
        const QDate none;
        // Measured from the 2026 that typed() passes in, 2075 is 49 years ahead and is taken. For
        // 76 in the next row 2076 would be 50 ahead, so 1976 wins.
        QTest::newRow("two digits, this century") << "en_US" << "3/5/75" << QDate(2075, 3, 5);
        QTest::newRow("two digits, last century") << "en_US" << "3/5/76" << QDate(1976, 3, 5);
        QTest::newRow("one digit") << "en_US" << "3/5/7" << QDate(2007, 3, 5);
        // The number of digits typed decides, not the value: 75 is expanded to 2075, while 0075
        // means the year 75.
        QTest::newRow("full year 0075 as typed") << "en_US" << "3/5/0075" << QDate(75, 3, 5);
        QTest::newRow("three digits as typed") << "en_US" << "3/5/975" << QDate(975, 3, 5);
        QTest::newRow("1899 as typed") << "en_US" << "12/31/1899" << QDate(1899, 12, 31);
        // An era mark switches the two-digit rule off. A bare 44 would become 2044, 18 years ahead
        // of 2026, but with BC or AD it stays the year 44 of that era.
        QTest::newRow("44 BC") << "en_US" << "3/15/44 BC" << QDate(-44, 3, 15);
        QTest::newRow("44 bc, lower case") << "en_US" << "3/15/44 bc" << QDate(-44, 3, 15);
        QTest::newRow("AD mark, taken as typed") << "en_US" << "3/15/44 AD" << QDate(44, 3, 15);
        QTest::newRow("ISO in en_US") << "en_US" << "2075-03-05" << QDate(2075, 3, 5);
        QTest::newRow("ISO BC as the server writes it") << "en_US" << "0044-03-15 BC" << QDate(-44, 3, 15);
        QTest::newRow("ISO in de_DE") << "de_DE" << "1899-12-31" << QDate(1899, 12, 31);
        QTest::newRow("de_DE two digits") << "de_DE" << "5.3.75" << QDate(2075, 3, 5);
        QTest::newRow("hu_HU year first, two digits") << "hu_HU" << "75. 3. 5." << QDate(2075, 3, 5);
        // The locale itself shows "2075. 03. 05.", so spaces and the closing point may be left out
        // when typing.
        QTest::newRow("hu_HU no trailing point") << "hu_HU" << "2075.03.05" << QDate(2075, 3, 5);
        QTest::newRow("ja_JP") << "ja_JP" << "2075/3/5" << QDate(2075, 3, 5);
        QTest::newRow("C month name") << "C" << "5 Mar 2075" << QDate(2075, 3, 5);
        QTest::newRow("C long month name") << "C" << "5 march 1899" << QDate(1899, 3, 5);
        QTest::newRow("C ISO") << "C" << "2075-03-05" << QDate(2075, 3, 5);
        QTest::newRow("last date") << "sv_SE" << "5874897-12-31" << QDate(5874897, 12, 31);
        QTest::newRow("impossible leap day") << "en_US" << "2/29/2023" << none;
        QTest::newRow("month 13") << "en_US" << "13/1/2024" << none;
        // The locale's order is binding: 31 is read as the month and refused, with no second try
        // as month first.
        QTest::newRow("day and month swapped in de_DE") << "de_DE" << "12.31.1899" << none;
        QTest::newRow("words") << "en_US" << "yesterday" << none;
        // Three numbers alone do not make a date. With slashes, 12/30/00 would be one in this
        // locale, so the colons must count against it.
        QTest::newRow("a time") << "en_US" << "12:30:00" << none;
        QTest::newRow("four numbers") << "en_US" << "1/2/3/4" << none;
        QTest::newRow("two numbers") << "en_US" << "3/5" << none;
        // Years before Christ are read from the mark, as in "0044-03-15 BC" above, not from a
        // sign.
        QTest::newRow("minus sign before ISO") << "en_US" << "-0044-03-15" << none;
        QTest::newRow("year 0") << "en_US" << "3/5/0000" << none;
        QTest::newRow("letters in a number") << "en_US" << "3/5a/2075" << none;
        QTest::newRow("C unknown month") << "C" << "5 Foo 2075" << none;
        // 1234567890 still fits a 32-bit int, so a successful number conversion is not enough to
        // accept a year.
        QTest::newRow("too many year digits") << "en_US" << "3/5/1234567890" << none;
    }
    void typed()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(ShortDate::FromString(text, QLocale(locale), QDate(2026, 12, 15)), date);
    }

    // A two-digit year is the nearest year with those digits: 50 back to 49 ahead.
    void twoDigitYears_data()
    {
        // The window runs from currentYear - 50 to currentYear + 49. That is exactly 100 years, so
        // each pair of digits has one answer.
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("currentYear");
        QTest::addColumn<int>("year");
        QTest::newRow("49 ahead") << 75 << 2026 << 2075;
        QTest::newRow("50 back") << 76 << 2026 << 1976;
        QTest::newRow("00 in 2026") << 0 << 2026 << 2000;
        QTest::newRow("99 in 2026") << 99 << 2026 << 1999;
        QTest::newRow("99 in 2050") << 99 << 2050 << 2099;
        // 2000 and 2100 are both 50 years from 2050; the tie goes to the past.
        QTest::newRow("00 in 2050") << 0 << 2050 << 2000;
        QTest::newRow("49 in 2000") << 49 << 2000 << 2049;
        QTest::newRow("50 in 2000") << 50 << 2000 << 1950;
        QTest::newRow("26 in 2026") << 26 << 2026 << 2026;
    }
    void twoDigitYears()
    {
        QFETCH(int, digits);
        QFETCH(int, currentYear);
        QFETCH(int, year);
        QCOMPARE(ShortDate::ExpandTwoDigitYear(digits, currentYear), year);
    }
};

// The tests use no windows, so a main without a GUI application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(ShortDateTest)
#include "ShortDateTest.moc"
