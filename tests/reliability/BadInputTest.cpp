// Odd and wrong values typed into the grid of the record maintenance window, key after key
// as a user types them, then posted: each is stored exactly or refused with a clear message,
// the row then pending with what was typed and the table unchanged. Values that the server
// refuses keep the row pending too, and posting the corrected value succeeds. Odd data
// already in the table survives an edit of another column of its row.
//
// The user here works with a Hungarian short date format ("2024. 12. 24."); the ISO form
// "2024-12-24" is accepted as well.

#include "ReliabilitySupport.h"

#include "windows/u_std1r.h"

#include "forms/DBGridModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableView>

class BadInputTest : public QObject {
    Q_OBJECT

private:
    WindowsFixture f;

    // The row of Budapest (ssz 1) as the server holds it, each column as JSON, so blanks,
    // control characters and NULL show exactly.
    QString storedRow()
    {
        return f.pg.value(QStringLiteral(
            "SELECT concat_ws(' ', coalesce(to_json(city)::text, 'null'), coalesce(to_json(temp_lo)::text, 'null'),"
            " coalesce(to_json(temp_hi)::text, 'null'), coalesce(to_json(datum)::text, 'null')) FROM teszt WHERE ssz = 1"));
    }

    // Opens the cell's editor on the pending row with its text all selected.
    static void openCell(TDBGrid* grid)
    {
        if (!grid->EditorMode())
            gridKey(grid, Qt::Key_Return);
        if (grid->Editor())
            grid->Editor()->selectAll();
    }

    // The user's input into the current cell of the pending row. `input` is typed key by
    // key; "<clear>" empties the cell with Backspace; "<paste>TEXT" pastes TEXT.
    static void enter(TDBGrid* grid, const QString& input)
    {
        if (input.startsWith(u"<paste>")) {
            QGuiApplication::clipboard()->setText(input.mid(7));
            openCell(grid);
            QTest::keyClick(grid->Editor(), Qt::Key_V, Qt::ControlModifier);
        } else if (input == u"<clear>") {
            openCell(grid);
            QTest::keyClick(grid->Editor(), Qt::Key_Backspace);
        } else {
            gridType(grid, input);
        }
    }

private slots:
    void initTestCase() { QVERIFY(f.setUp()); }

    void init() { QVERIFY(f.pg.resetTable()); }

    void typedValues_data()
    {
        QTest::addColumn<int>("column");        // 0 city, 1 temp_lo, 2 temp_hi, 3 datum
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("beeps");         // characters refused as they were typed
        QTest::addColumn<QString>("message");   // the error box at Post; "" when posted
        QTest::addColumn<QString>("stored");    // the row afterwards (unchanged when refused)

        const QString before = QStringLiteral("\"Budapest\" 3 11 \"2024-03-01\"");
        const auto lo = [](const char* v) { return QStringLiteral("\"Budapest\" %1 11 \"2024-03-01\"").arg(QLatin1String(v)); };
        const auto city = [](const QString& v) { return QStringLiteral("%1 3 11 \"2024-03-01\"").arg(v); };
        const auto day = [](const char* v) { return QStringLiteral("\"Budapest\" 3 11 %1").arg(QLatin1String(v)); };
        const QString notInteger = QStringLiteral("'%1' is not a valid integer value for field 'temp_lo'");
        const QString notDate = QStringLiteral("'%1' is not a valid date.");

        // Integer columns take digits and the two signs; anything else beeps and is not taken.
        QTest::newRow("integer: 42") << 1 << "42" << 0 << "" << lo("42");
        QTest::newRow("integer: letter after digits") << 1 << "12a" << 1 << "" << lo("12");
        QTest::newRow("integer: letters and signs") << 1 << "x-y7z" << 3 << "" << lo("-7");
        QTest::newRow("integer: blanks around") << 1 << " 42 " << 2 << "" << lo("42");
        QTest::newRow("integer: decimal point") << 1 << "4.5" << 1 << "" << lo("45");
        QTest::newRow("integer: leading plus") << 1 << "+5" << 0 << "" << lo("5");
        QTest::newRow("integer: leading zeros") << 1 << "007" << 0 << "" << lo("7");
        QTest::newRow("integer: two signs") << 1 << "+-5" << 0 << notInteger.arg(u"+-5") << before;
        QTest::newRow("integer: sign after digits") << 1 << "5-" << 0 << notInteger.arg(u"5-") << before;
        QTest::newRow("integer: a sign alone") << 1 << "-" << 0 << notInteger.arg(u"-") << before;
        QTest::newRow("integer: largest") << 1 << "2147483647" << 0 << "" << lo("2147483647");
        QTest::newRow("integer: smallest") << 1 << "-2147483648" << 0 << "" << lo("-2147483648");
        QTest::newRow("integer: one above") << 1 << "2147483648" << 0 << notInteger.arg(u"2147483648") << before;
        QTest::newRow("integer: one below") << 1 << "-2147483649" << 0 << notInteger.arg(u"-2147483649") << before;
        QTest::newRow("integer: twenty digits") << 1 << "99999999999999999999" << 0
                                                << notInteger.arg(u"99999999999999999999") << before;
        QTest::newRow("integer: emptied") << 1 << "<clear>" << 0 << "" << lo("null");
        QTest::newRow("integer: pasted text, refused whole") << 1 << "<paste>12 apples" << 1 << "" << before;

        // Dates: the user's short format (leading zeros optional) or ISO; nothing else.
        QTest::newRow("date: short format") << 3 << "2024. 12. 24." << 0 << "" << day("\"2024-12-24\"");
        QTest::newRow("date: short format, no zeros") << 3 << "2024. 2. 5." << 0 << "" << day("\"2024-02-05\"");
        QTest::newRow("date: ISO") << 3 << "2024-12-24" << 0 << "" << day("\"2024-12-24\"");
        QTest::newRow("date: leap day") << 3 << "2024-02-29" << 0 << "" << day("\"2024-02-29\"");
        QTest::newRow("date: impossible, ISO") << 3 << "2023-02-29" << 0 << notDate.arg(u"2023-02-29") << before;
        QTest::newRow("date: impossible, short") << 3 << "2023. 02. 29." << 0 << notDate.arg(u"2023. 02. 29.") << before;
        QTest::newRow("date: month 13") << 3 << "2024-13-01" << 0 << notDate.arg(u"2024-13-01") << before;
        QTest::newRow("date: day first, slashes") << 3 << "24/12/2024" << 0 << notDate.arg(u"24/12/2024") << before;
        QTest::newRow("date: month first, slashes") << 3 << "12/24/2024" << 0 << notDate.arg(u"12/24/2024") << before;
        QTest::newRow("date: dotted, day first") << 3 << "24.12.2024" << 0 << notDate.arg(u"24.12.2024") << before;
        QTest::newRow("date: in words") << 3 << "24 Dec 2024" << 0 << notDate.arg(u"24 Dec 2024") << before;
        QTest::newRow("date: a word") << 3 << "tomorrow" << 0 << notDate.arg(u"tomorrow") << before;
        QTest::newRow("date: emptied") << 3 << "<clear>" << 0 << "" << day("null");

        // Strings: the size counts characters, not bytes; a longer text is refused whole.
        QTest::newRow("city: 20 letters, 25 bytes") << 0 << "Hódmezővásárhely-Ózd" << 0 << ""
                                                    << city(QStringLiteral("\"Hódmezővásárhely-Ózd\""));
        QTest::newRow("city: 21 letters") << 0 << "Hódmezővásárhely-Győr" << 0
                                          << "'Hódmezővásárhely-Győr' is too long for field 'city' (at most 20 characters)"
                                          << before;
        QTest::newRow("city: 21 letters pasted") << 0 << "<paste>Hódmezővásárhely-Győr" << 0
                                                 << "'Hódmezővásárhely-Győr' is too long for field 'city' (at most 20 characters)"
                                                 << before;
        QTest::newRow("city: quotes, backslash, percent") << 0 << "O'Brien \"x\" \\ %_;" << 0 << ""
                                                          << city(QStringLiteral("\"O'Brien \\\"x\\\" \\\\ %_;\""));
        QTest::newRow("city: blanks kept") << 0 << " Pécs " << 0 << "" << city(QStringLiteral("\" Pécs \""));
        QTest::newRow("city: emptied") << 0 << "<clear>" << 0 << "" << city(QStringLiteral("null"));
        // Control characters cannot be typed (Tab and Enter are the grid's keys, Ctrl+A selects);
        // pasted, they are part of the text and stored exactly as they are, never altered.
        QTest::newRow("city: pasted tab") << 0 << "<paste>Buda\tpest" << 0 << "" << city(QStringLiteral("\"Buda\\tpest\""));
        QTest::newRow("city: pasted newline") << 0 << "<paste>Buda\npest" << 0 << "" << city(QStringLiteral("\"Buda\\npest\""));
        QTest::newRow("city: pasted \\x01") << 0 << "<paste>Buda\x01pest" << 0 << ""
                                             << city(QStringLiteral("\"Buda\\u0001pest\""));
    }

    void typedValues()
    {
        QFETCH(int, column);
        QFETCH(QString, input);
        QFETCH(int, beeps);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        Watchdog watchdog(QTest::currentDataTag(), 120);

        Dialogs dialogs;
        int beepsSeen = -1;
        QString pendingText, state;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            // Another row first: a click on the current cell would start Qt's delayed editing.
            play(QStringLiteral("cell:1,%1 cell:0,%1 nav:Edit").arg(column), w->DBGrid1, &dialogs, w->DBNavigator);
            const int beepsAtStart = TDBGrid::BeepCount();
            enter(w->DBGrid1, input);
            beepsSeen = TDBGrid::BeepCount() - beepsAtStart;
            play(QStringLiteral("nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
            state = w->Query1->State() == DB::dsEdit ? QStringLiteral("pending") : QStringLiteral("posted");
            pendingText = w->DBGrid1->EditorMode() ? w->DBGrid1->Editor()->text() : QString();
        }));
        QCOMPARE(beepsSeen, beeps);
        if (message.isEmpty()) {
            QCOMPARE(dialogs.texts(), QStringList());
            QCOMPARE(state, QStringLiteral("posted"));
        } else {
            QCOMPARE(dialogs.texts(), QStringList{Application->Title() + QStringLiteral(": ") + message});
            QCOMPARE(state, QStringLiteral("pending"));
            // What was typed stays in the cell, to be corrected.
            QCOMPARE(pendingText, input.startsWith(u"<paste>") ? input.mid(7) : input);
        }
        QCOMPARE(storedRow(), stored);
    }

    // The server refuses what the program accepted: the engine's text, the row pending with
    // what was typed; the value corrected, the next post succeeds.
    void serverRefusal_data()
    {
        QTest::addColumn<QString>("constraint");
        QTest::addColumn<QString>("typed");        // actions that make the row the server refuses
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("correction");
        QTest::addColumn<QString>("sameAs");        // SQL giving the table after the correction

        QTest::newRow("check: temp_lo < temp_hi")
            << "ALTER TABLE teszt ADD CONSTRAINT lo_below_hi CHECK (temp_lo < temp_hi)"
            << "cell:0,1 nav:Edit type:50"
            << "new row for relation \"teszt\" violates check constraint \"lo_below_hi\""
            << "type:5 nav:Post" << "UPDATE teszt SET temp_lo = 5 WHERE ssz = 1";
        QTest::newRow("unique city, new row")
            << "ALTER TABLE teszt ADD CONSTRAINT one_city UNIQUE (city)"
            << "cell:2,0 key:Insert type:Pécs"
            << "duplicate key value violates unique constraint \"one_city\""
            << "type:Pécsvárad nav:Post" << "INSERT INTO teszt (city) VALUES ('Pécsvárad')";
        QTest::newRow("a trigger's own refusal")
            << "CREATE OR REPLACE FUNCTION no_frost() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
               " IF NEW.temp_lo < -20 THEN RAISE EXCEPTION 'too cold: %', NEW.temp_lo; END IF; RETURN NEW; END $$;"
               " CREATE TRIGGER no_frost BEFORE UPDATE ON teszt FOR EACH ROW EXECUTE FUNCTION no_frost()"
            << "cell:0,1 nav:Edit type:-30"
            << "too cold: -30" << "type:-3 nav:Post" << "UPDATE teszt SET temp_lo = -3 WHERE ssz = 1";
    }

    void serverRefusal()
    {
        QFETCH(QString, constraint);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, correction);
        QFETCH(QString, sameAs);
        Watchdog watchdog(QTest::currentDataTag(), 120);

        QVERIFY(f.pg.exec(constraint));
        // Without ssz: a refused insert uses up an identity value.
        const QString all = QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz");
        const QStringList before = f.pg.rows(all);
        Dialogs dialogs;
        QStringList afterRefusal;
        QString pendingText, finalState;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            play(typed + QStringLiteral(" nav:Post"), w->DBGrid1, &dialogs, w->DBNavigator);
            afterRefusal = f.pg.rows(all);
            pendingText = w->Query1->State() == DB::dsBrowse ? QStringLiteral("<posted>")
                                                             : w->DBGrid1->Model()->data(w->DBGrid1->View()->currentIndex(),
                                                                                         Qt::DisplayRole).toString();
            openCell(w->DBGrid1);
            play(correction, w->DBGrid1, &dialogs, w->DBNavigator);
            finalState = w->Query1->State() == DB::dsBrowse ? QStringLiteral("posted") : QStringLiteral("pending");
        }));
        QCOMPARE(dialogs.texts(), QStringList{Application->Title() + QStringLiteral(": ") + TApplication::ErrorBoxText(message)});
        QCOMPARE(afterRefusal, before);
        QCOMPARE(pendingText, typed.section(u':', -1));
        QCOMPARE(finalState, QStringLiteral("posted"));
        const QStringList after = f.pg.rows(all);
        QVERIFY(f.pg.resetTable());
        QVERIFY(f.pg.exec(sameAs));
        QCOMPARE(after, f.pg.rows(all));
    }

    // Odd values already stored: an edit of another column of their row leaves them exactly.
    void oddDataSurvives_data()
    {
        QTest::addColumn<QString>("value");   // an SQL expression for city
        QTest::newRow("control characters") << "E'Buda\\tpest\\n\\x01'";
        QTest::newRow("quotes and backslashes") << "E'O''Brien \\\\ \"x\"'";
        QTest::newRow("trailing blanks") << "'Pécs   '";
        QTest::newRow("twenty multibyte letters") << "'ŐŰÁÉÚÓÜÖÍőűáéúóüöíŐŰ'";
        QTest::newRow("letters beyond the basic plane") << "'𝄞 Szeged 😀'";
        QTest::newRow("empty string, not null") << "''";
    }

    void oddDataSurvives()
    {
        QFETCH(QString, value);
        Watchdog watchdog(QTest::currentDataTag(), 120);
        QVERIFY(f.pg.exec(QStringLiteral("UPDATE teszt SET city = %1 WHERE ssz = 1").arg(value)));
        const QString json = QStringLiteral("SELECT to_json(city) || ' ' || temp_lo FROM teszt WHERE ssz = 1");
        const QString city = f.pg.value(json).section(u' ', 0, -2);

        Dialogs dialogs;
        QVERIFY(runCommand<TSDT1R_M>(f.mainWindow, SDT1R_M, [&](TSDT1R_M* w) {
            // The changed row is where the server now returns it: the one with 3 and 11.
            const QStringList rows = gridAllRows(w->DBGrid1);
            int row = -1;
            for (int i = 0; i < rows.size(); ++i)
                if (rows.at(i).section(u'|', 1, 2) == u"3|11")
                    row = i;
            QVERIFY(row >= 0);
            play(QStringLiteral("cell:%1,1 nav:Edit type:42 nav:Post").arg(row), w->DBGrid1, &dialogs, w->DBNavigator);
        }));
        QCOMPARE(dialogs.texts(), QStringList());
        QCOMPARE(f.pg.value(json), city + QStringLiteral(" 42"));
        QCOMPARE(f.pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE temp_lo = 42")), QStringLiteral("1"));
    }
};

int main(int argc, char** argv)
{
    // The dates of the table are typed in the Hungarian short format.
    qputenv("LC_TIME", "hu_HU.UTF-8");
    TApplication app(argc, argv);
    app.Initialize();
    BadInputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BadInputTest.moc"
