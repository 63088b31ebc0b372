// The server fixture every server test stands on: the demo table, UTF-8,
// table reset, server control.
#include "TestCluster.h"

#include <QFile>
#include <QSettings>
#include <QtTest/QTest>

// One cluster serves the whole class. The table is reset before each test and each data row, so a
// test may change rows, indexes or the owner and leave them that way.
class TestClusterTest : public QObject
{
    Q_OBJECT

private:
    TestCluster pg;
    // The freshly reset table, one '|'-joined string for each row in ssz order. Its size also
    // gives the key that the next insert must get.
    QStringList demoRows;

private slots:
    void initTestCase()
    {
        // A failure here ends the run with the cluster's own error text, because Qt Test runs no
        // test function after a failed initTestCase().
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(pg.resetTable());
        demoRows = pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
        QVERIFY(demoRows.size() >= 5);
    }

    void init() { QVERIFY(pg.resetTable()); }

    void demoTableHasTheCasesTheWindowsNeed_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one Pozsony row")
            << "SELECT count(*) FROM teszt WHERE city = 'Pozsony'" << "1";
        // The inner query keeps the dates held by exactly two rows, and the outer count of 1 says
        // there is just one such date. A date shared by three rows would not count.
        QTest::newRow("two rows share a datum")
            << "SELECT count(*) FROM (SELECT datum FROM teszt WHERE datum IS NOT NULL"
               " GROUP BY datum HAVING count(*) = 2) d" << "1";
        QTest::newRow("one row without datum")
            << "SELECT count(*) FROM teszt WHERE datum IS NULL" << "1";
        QTest::newRow("several cities")
            << "SELECT count(DISTINCT city) >= 4 FROM teszt" << "t";
        // length() counts characters and octet_length() counts bytes. The letter ő takes two bytes
        // in UTF-8, so four characters give five bytes.
        QTest::newRow("Győr stored as UTF-8")
            << "SELECT length(city) || '/' || octet_length(city) FROM teszt WHERE city = 'Győr'" << "4/5";
        QTest::newRow("city is varchar(20)")
            << "SELECT format_type(atttypid, atttypmod) FROM pg_attribute"
               " WHERE attrelid = 'teszt'::regclass AND attname = 'city'" << "character varying(20)";
        QTest::newRow("vorn owns the table")
            << "SELECT tableowner FROM pg_tables WHERE tablename = 'teszt'" << "vorn";
        QTest::newRow("vorn is no superuser")
            << "SELECT rolsuper FROM pg_roles WHERE rolname = current_user" << "f";
    }

    void demoTableHasTheCasesTheWindowsNeed()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QCOMPARE(pg.value(query), expected);
    }

    void textRoundTripsAsUtf8_data()
    {
        QTest::addColumn<QString>("city");
        QTest::newRow("Győrszentiván") << QStringLiteral("Győrszentiván");
        QTest::newRow("Tűzkő-Ősz") << QStringLiteral("Tűzkő-Ősz");
        // Unless literal() escapes the apostrophe, it ends the SQL string early and the rest is
        // read as SQL.
        QTest::newRow("quote") << QStringLiteral("O'Brien; DROP");
        // Twenty characters but forty bytes in UTF-8: it fits varchar(20) because PostgreSQL
        // counts the limit in characters.
        QTest::newRow("twenty chars") << QStringLiteral("ŐŐŐŐŐŐŐŐŐŐűűűűűűűűűű");
    }

    void textRoundTripsAsUtf8()
    {
        QFETCH(QString, city);
        // Asked before the insert, while Győr is the only city that starts with Gy; the
        // Győrszentiván row would match as well afterwards.
        QCOMPARE(pg.rows(QStringLiteral("SELECT city FROM teszt WHERE city LIKE 'Gy%'")),
                 QStringList{QStringLiteral("Győr")});
        QVERIFY(pg.exec("INSERT INTO teszt (city) VALUES (" + TestCluster::literal(city) + ")"));
        QCOMPARE(pg.rows("SELECT city FROM teszt WHERE city = " + TestCluster::literal(city)),
                 QStringList{city});
    }

    void rowsTellNoRowFromAnEmptyValue()
    {
        QCOMPARE(pg.rows(QStringLiteral("SELECT city FROM teszt WHERE false")), QStringList{});
        // A row whose only column is NULL still gives one entry, an empty string, so the size of
        // the list tells it from a result without rows.
        QCOMPARE(pg.rows(QStringLiteral("SELECT datum FROM teszt WHERE datum IS NULL")), QStringList{QString()});
        // NULL leaves nothing between the bars: 1, NULL, 'b' becomes 1||b, and a NULL in the last
        // column leaves a trailing bar.
        QCOMPARE(pg.rows(QStringLiteral("SELECT 1, NULL, 'b' UNION ALL SELECT 2, 'a', NULL ORDER BY 1")),
                 (QStringList{QStringLiteral("1||b"), QStringLiteral("2|a|")}));
    }

    void badStatementIsReportedNotSwallowed()
    {
        QStringList failures;
        pg.collectFailures(&failures);
        const bool ran = pg.exec(QStringLiteral("UPDATE teszt SET nosuchcolumn = 1"));
        // The list is local, so it is detached before the first check that could return from this
        // function; otherwise the cluster would be left with a pointer to a dead list.
        pg.collectFailures(nullptr);
        QVERIFY(!ran);
        // Exactly one failure, with the server's complaint.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QLatin1String("nosuchcolumn")), qPrintable(failures.first()));
        // The demo data still answers, so the failed statement changed nothing and the fixture
        // stays usable after it.
        QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'Pozsony'")), QStringLiteral("1"));
    }

    void resetTableRestoresAChangedTable()
    {
        QVERIFY(pg.exec(QStringLiteral("UPDATE teszt SET temp_lo = -100, temp_hi = 100;"
                                       "DELETE FROM teszt WHERE city = 'Pozsony';"
                                       "INSERT INTO teszt (city) VALUES ('Pozsony'), ('Pozsony');"
                                       "CREATE INDEX teszt_datum ON teszt (datum);")));
        // The view depends on the table, so PostgreSQL would refuse a plain DROP TABLE, and vorn
        // is no longer the owner. The reset has to get past both.
        QVERIFY(pg.execAdmin(QStringLiteral("CREATE VIEW teszt_v AS SELECT * FROM teszt;"
                                            "ALTER TABLE teszt OWNER TO pgteszt_admin;")));
        // Proves that the changes took hold before the reset: one Pozsony row was deleted and two
        // were inserted. It is asked as admin because vorn has lost the table; psql ends its
        // output with a newline.
        QCOMPARE(pg.psql(QStringLiteral("SELECT count(*) FROM teszt WHERE city = 'Pozsony'"), true),
                 QStringLiteral("2\n"));

        QVERIFY(pg.resetTable());
        QCOMPARE(pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz")),
                 demoRows);
        QCOMPARE(pg.value(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'teszt'")),
                 QStringLiteral("vorn"));
        // The key sequence starts again right after the demo rows.
        QCOMPARE(pg.value(QStringLiteral("INSERT INTO teszt (city) VALUES ('x') RETURNING ssz")),
                 QString::number(demoRows.size() + 1));
    }

    void onlyPasswordLoginsAreAccepted()
    {
        // DISTINCT folds all rules into one line, so a single rule with another method would add a
        // second line and fail the comparison.
        QCOMPARE(pg.psql(QStringLiteral("SELECT DISTINCT auth_method FROM pg_hba_file_rules"), true),
                 QStringLiteral("scram-sha-256\n"));
        // Confirms that the second argument true runs the query as a superuser, unlike the login
        // that pg.value() uses.
        QCOMPARE(pg.psql(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"), true),
                 QStringLiteral("t\n"));
    }

    void engineConfigNamesTheCluster()
    {
        pg.useEngineConfig();
        QCOMPARE(qEnvironmentVariable("PGTESZT_ENGINE_CONFIG"), pg.engineConfig());
        QVERIFY(QFile::exists(pg.engineConfig()));
        QSettings ini(pg.engineConfig(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("teszt"));
        QCOMPARE(ini.value(QStringLiteral("DRIVER")).toString(), QStringLiteral("POSTGRES"));
        QCOMPARE(ini.value(QStringLiteral("HOST")).toString(), pg.socketDir());
        QCOMPARE(ini.value(QStringLiteral("PORT")).toInt(), pg.port());
        QCOMPARE(ini.value(QStringLiteral("DATABASE")).toString(), pg.database());
        QCOMPARE(ini.value(QStringLiteral("USER NAME")).toString(), pg.user());
        // No password in the alias configuration.
        QFile file(pg.engineConfig());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched rather than the parsed keys, so the password would be found
        // under any key or in a comment.
        QVERIFY(!file.readAll().contains(pg.password().toUtf8()));
    }

    void serverStopsAndStartsKeepingData_data()
    {
        QTest::addColumn<bool>("immediate");
        // In PostgreSQL a fast stop writes a checkpoint before the server exits, while an
        // immediate stop skips it and leaves the next start to recover from the write-ahead log.
        QTest::newRow("fast") << false;
        QTest::newRow("immediate") << true;
    }

    void serverStopsAndStartsKeepingData()
    {
        QFETCH(bool, immediate);
        QVERIFY(pg.exec(QStringLiteral("UPDATE teszt SET temp_lo = 42 WHERE city = 'Pozsony'")));
        QVERIFY(pg.stopServer(immediate));
        QVERIFY(!pg.isServerRunning());
        QVERIFY(pg.startServer());
        QVERIFY(pg.isServerRunning());
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'Pozsony'")), QStringLiteral("42"));
        // The value must also survive a second cycle, this time done in one call.
        QVERIFY(pg.restartServer());
        QCOMPARE(pg.value(QStringLiteral("SELECT temp_lo FROM teszt WHERE city = 'Pozsony'")), QStringLiteral("42"));
    }

    void cleanupTestCase()
    {
        // A failed stop test must not leave the server down for the tests after this one.
        if (!pg.isServerRunning())
            pg.startServer();
    }
};

QTEST_GUILESS_MAIN(TestClusterTest)
#include "TestClusterTest.moc"
