// Dates of every century and the server's endless dates through the windows, in the
// user's locale (ctest runs this program once per locale, chosen by LANG, LC_TIME or
// LC_ALL as a user sets them): the list shows each date with its year in full, the record
// maintenance window changes the day of a date and nothing else, keeps a special date
// when another column changes, and takes typed special dates and two-digit years; the
// update-all window's persistent date field reads every date. The table is checked on
// the server after each change.

#include "WindowsTestSupport.h"

#include "db/TDateField.h"
#include "db/TQuery.h"
#include "forms/DBGridDelegate.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QDate>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The rows of the test table: ssz, city and the date as the server writes it.
struct DateRow {
    int ssz;
    const char* city;
    const char* datum;   // nullptr: NULL
};
const QList<DateRow> kRows{
    {1, "Aa", "0001-01-01"},    {2, "Bb", "0044-03-15 BC"}, {3, "Cc", "1899-12-31"},
    {4, "Dd", "2075-03-05"},    {5, "Ee", "5874897-12-31"}, {6, "Ff", "infinity"},
    {7, "Gg", "-infinity"},     {8, "Hh", nullptr},
};

// What the user's locale shows for each row (by ssz order), and which group of digits of
// a shown date is its day.
struct LocaleExpectation {
    QStringList shown;
    int dayGroup = 0;
};

QString localeUnderTest()
{
    return qEnvironmentVariable("PGTESZT_TEST_DATE_LOCALE", QStringLiteral("C"));
}

LocaleExpectation expectation()
{
    const QString name = localeUnderTest();
    const QStringList special{QStringLiteral("infinity"), QStringLiteral("-infinity"), QString()};
    if (name == u"en_US")
        return {QStringList{"1/1/0001", "3/15/0044 BC", "12/31/1899", "3/5/2075", "12/31/5874897"} + special, 1};
    if (name == u"hu_HU")
        return {QStringList{"0001. 01. 01.", "0044. 03. 15. BC", "1899. 12. 31.", "2075. 03. 05.", "5874897. 12. 31."} + special, 2};
    if (name == u"de_DE")
        return {QStringList{"01.01.0001", "15.03.0044 BC", "31.12.1899", "05.03.2075", "31.12.5874897"} + special, 0};
    if (name == u"ja_JP")
        return {QStringList{"0001/01/01", "0044/03/15 BC", "1899/12/31", "2075/03/05", "5874897/12/31"} + special, 2};
    return {QStringList{"1 Jan 0001", "15 Mar 0044 BC", "31 Dec 1899", "5 Mar 2075", "31 Dec 5874897"} + special, 0};
}

} // namespace

class DatesWindowTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    QStringList tableRows()
    {
        return f.pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum::text FROM teszt ORDER BY ssz"));
    }

    // The grid row (in the record window's unordered result) of the row with this city.
    static int gridRowOf(TDBGrid* grid, const QString& city)
    {
        const QStringList rows = gridAllRows(grid);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].startsWith(city + u'|'))
                return i;
        return -1;
    }

    // In the record window: Edit on the date cell of `city`, the cell's editor open with
    // its text; `edit` changes that text as the user would; then Post.
    void editDate(const QString& city, const std::function<void(TDBGrid*, QLineEdit*)>& edit,
                  QString* editorText, Dialogs* dialogs)
    {
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            const int row = gridRowOf(w->DBGrid1, city);
            QVERIFY(row >= 0);
            play(QStringLiteral("cell:%1,3 nav:Edit key:F2").arg(row), w->DBGrid1, dialogs, w->DBNavigator);
            QVERIFY(w->DBGrid1->EditorMode());
            QLineEdit* editor = w->DBGrid1->Editor();
            *editorText = editor->text();
            edit(w->DBGrid1, editor);
            play(QStringLiteral("nav:Post"), w->DBGrid1, dialogs, w->DBNavigator);
            QCOMPARE(w->Query1->State(), DB::dsBrowse);
        }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.setUp());
        // The locale the environment names is the one the program shows dates in.
        QCOMPARE(QLocale::system().dateFormat(QLocale::ShortFormat),
                 QLocale(localeUnderTest()).dateFormat(QLocale::ShortFormat));
    }

    void init()
    {
        QVERIFY(f.pg.resetTable());
        QStringList values;
        for (const DateRow& r : kRows) {
            values << QStringLiteral("(%1, '%2', %1, %3, %4)")
                          .arg(r.ssz)
                          .arg(QLatin1String(r.city))
                          .arg(r.ssz * 10)
                          .arg(r.datum ? QStringLiteral("'%1'").arg(QLatin1String(r.datum)) : QStringLiteral("NULL"));
        }
        QVERIFY(f.pg.exec(QStringLiteral("DELETE FROM teszt")));
        QVERIFY(f.pg.exec(QStringLiteral("INSERT INTO teszt (ssz, city, temp_lo, temp_hi, datum) VALUES ")
                          + values.join(QStringLiteral(", "))));
    }

    // The list, ordered by date, shows each date with its century, the endless dates by
    // the server's words and NULL as an empty cell.
    void listShowsEveryDate()
    {
        const QStringList shown = expectation().shown;
        // ORDER BY datum: -infinity, 44 BC, 0001, 1899, 2075, 5874897, infinity, NULL.
        const QStringList expected{shown[6], shown[1], shown[0], shown[2], shown[3], shown[4], shown[5], shown[7]};
        QStringList dates;
        QVERIFY(runCommand<TList>(f.mainWindow, List, [&](TList* w) {
            for (const QString& row : gridAllRows(w->DBGrid1))
                dates << row.section(u'|', 3);
        }));
        QCOMPARE(dates, expected);
    }

    // Changing the day of a date in the editor changes the day and nothing else.
    void recordWindowChangesTheDayOnly_data()
    {
        QTest::addColumn<int>("index");          // into kRows
        QTest::addColumn<int>("newDay");
        QTest::addColumn<QString>("stored");     // datum::text afterwards
        QTest::newRow("0001-01-01") << 0 << 2 << "0001-01-02";
        QTest::newRow("44 BC") << 1 << 14 << "0044-03-14 BC";
        QTest::newRow("1899") << 2 << 30 << "1899-12-30";
        QTest::newRow("2075") << 3 << 6 << "2075-03-06";
        QTest::newRow("5874897") << 4 << 30 << "5874897-12-30";
    }
    void recordWindowChangesTheDayOnly()
    {
        QFETCH(int, index);
        QFETCH(int, newDay);
        QFETCH(QString, stored);
        const LocaleExpectation expect = expectation();
        QStringList before = tableRows();
        Dialogs dialogs;
        QString editorText;
        editDate(QString::fromLatin1(kRows[index].city), [&](TDBGrid* grid, QLineEdit* editor) {
            // Select the day's digits and type the new day over them.
            static const QRegularExpression digits(QStringLiteral("\\d+"));
            QList<QRegularExpressionMatch> groups;
            for (auto it = digits.globalMatch(editor->text()); it.hasNext();)
                groups << it.next();
            QVERIFY(groups.size() > expect.dayGroup);
            const QRegularExpressionMatch day = groups[expect.dayGroup];
            QTest::keyClick(editor, Qt::Key_Home);
            for (int i = 0; i < day.capturedStart(); ++i)
                QTest::keyClick(editor, Qt::Key_Right);
            for (int i = 0; i < day.capturedLength(); ++i)
                QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
            gridType(grid, QString::number(newDay).rightJustified(day.capturedLength(), u'0'));
        }, &editorText, &dialogs);
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(editorText, expect.shown[index]);
        before[index] = before[index].section(u'|', 0, 3) + u'|' + stored;
        QCOMPARE(tableRows(), before);
    }

    // Another column of any row changes; the row's date stays exactly as it was.
    void recordWindowKeepsTheDateOfAnEditedRow_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < kRows.size(); ++i)
            QTest::addRow("%s", kRows[i].datum ? kRows[i].datum : "NULL") << i;
    }
    void recordWindowKeepsTheDateOfAnEditedRow()
    {
        QFETCH(int, index);
        QStringList expected = tableRows();
        Dialogs dialogs;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            const int row = gridRowOf(w->DBGrid1, QString::fromLatin1(kRows[index].city));
            QVERIFY(row >= 0);
            QCOMPARE(gridAllRows(w->DBGrid1)[row].section(u'|', 3), expectation().shown[index]);
            play(QStringLiteral("cell:%1,1 nav:Edit type:99 nav:Post").arg(row), w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QStringList cells = expected[index].split(u'|');
        cells[2] = QStringLiteral("99");
        expected[index] = cells.join(u'|');
        QCOMPARE(tableRows(), expected);
    }

    // Typed over the whole cell: the server's endless dates by their words, a full year as
    // typed, a two-digit year by the documented rule, ISO in every locale.
    void recordWindowTakesTypedDates_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        const QLocale user = QLocale::system();
        // In the locale's own short format (a two-digit year where it has one): years 45
        // back and 45 ahead lie inside the two-digit-year window whatever the year is now.
        const QDate back(QDate::currentDate().year() - 45, 6, 7);
        const QDate ahead(QDate::currentDate().year() + 45, 6, 7);
        QTest::newRow("infinity over 1899") << 2 << "infinity" << "infinity";
        QTest::newRow("-INFINITY over 2075") << 3 << "-INFINITY" << "-infinity";
        QTest::newRow("a date over infinity") << 5 << ShortDateText(QDate(2024, 2, 29)) << "2024-02-29";
        QTest::newRow("ISO over -infinity") << 6 << "1848-03-15" << "1848-03-15";
        QTest::newRow("the locale's own short format, years back, over NULL")
            << 7 << user.toString(back, QLocale::ShortFormat) << back.toString(Qt::ISODate);
        QTest::newRow("the locale's own short format, years ahead, over 44 BC")
            << 1 << user.toString(ahead, QLocale::ShortFormat) << ahead.toString(Qt::ISODate);
        QTest::newRow("a full year 0075 as typed") << 0 << ShortDateText(QDate(75, 1, 1)) << "0075-01-01";
    }
    void recordWindowTakesTypedDates()
    {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QStringList expected = tableRows();
        Dialogs dialogs;
        QString editorText;
        editDate(QString::fromLatin1(kRows[index].city), [&](TDBGrid* grid, QLineEdit* editor) {
            editor->selectAll();
            gridType(grid, typed);
        }, &editorText, &dialogs);
        QCOMPARE(dialogs.texts(), QStringList());
        expected[index] = expected[index].section(u'|', 0, 3) + u'|' + stored;
        QCOMPARE(tableRows(), expected);
    }

    // A text that is no date keeps its message and leaves the table as it was.
    void recordWindowRefusesANonDate()
    {
        const QStringList before = tableRows();
        Dialogs dialogs;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            const int row = gridRowOf(w->DBGrid1, QStringLiteral("Ff"));
            play(QStringLiteral("cell:%1,3 nav:Edit key:F2").arg(row), w->DBGrid1, &dialogs, w->DBNavigator);
            w->DBGrid1->Editor()->selectAll();
            play(QStringLiteral("type:yesterday nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
            QCOMPARE(w->Query1->State(), DB::dsEdit);
        }));
        QCOMPARE(dialogs.texts(), QStringList{Application->Title() + QStringLiteral(": 'yesterday' is not a valid date.")});
        QCOMPARE(tableRows(), before);
    }

    // The update-all window's persistent date field reads every date as the list shows it.
    void updateAllReadsEveryDate()
    {
        const QStringList shown = expectation().shown;
        QMap<int, QString> read;
        QVERIFY(runCommand<Tn_Update>(f.mainWindow, n_Update, [&](Tn_Update* w) {
            QTest::mouseClick(w->Button1->Button(), Qt::LeftButton);
            QVERIFY(w->Query1->Active());
            for (w->Query1->First(); !w->Query1->Eof(); w->Query1->Next())
                read[w->Query1ssz->AsInteger()] = w->Query1datum->DisplayText();
        }));
        QCOMPARE(read.size(), kRows.size());
        for (int i = 0; i < kRows.size(); ++i)
            QCOMPARE(read.value(kRows[i].ssz), shown[i]);
    }

private:
    // A date as this program shows it in the user's locale, typed back.
    static QString ShortDateText(QDate date)
    {
        TDateField field;
        return field.DisplayTextOf(date);
    }
};

PGTESZT_WINDOWS_TEST_MAIN(DatesWindowTest)
#include "DatesWindowTest.moc"
