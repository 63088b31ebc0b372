#pragma once

#include "CallSite.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The throwaway PostgreSQL cluster of a server test (scripts/pgcluster, started
// by the CTest fixture `pg`), seen from inside the test.
//
// Every step that fails records a failure of the current test function at the
// caller's line, with psql's or pgcluster's error text, and returns false (or an
// empty result). Leave the test function on failure, as with QVERIFY:
//
//     TestCluster pg;
//     QVERIFY(pg.resetTable());
//     QVERIFY(pg.exec("UPDATE teszt SET temp_lo = 0"));
//     QCOMPARE(pg.rows("SELECT city FROM teszt WHERE temp_lo < 0"), QStringList{});
//
// Rows come back as psql's unaligned output: one string per row, columns joined
// by '|', SQL NULL as an empty column.
class TestCluster
{
public:
    using Where = CallSite;

    // Reads $PGTESZT_TEST_CLUSTER/env. Check isValid() in initTestCase().
    TestCluster();
    // Reads `dir`/env: another server made by the scripts (a standby, a pooler).
    explicit TestCluster(const QString& dir);

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    QString dir() const { return m_dir; }
    QString socketDir() const { return m_socketDir; }
    int port() const { return m_port; }
    QString database() const { return m_database; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString adminUser() const { return m_adminUser; }
    QString adminPassword() const { return m_adminPassword; }
    QString engineConfig() const { return m_engineConfig; }
    QString dataDir() const { return m_dataDir; }

    // Points the engine's alias configuration (PGTESZT_ENGINE_CONFIG) at the
    // cluster's engine.ini, for this process and the programs it starts.
    void useEngineConfig() const;

    // Runs SQL through psql (as vorn, or as the superuser) and returns its
    // output. *ok tells whether it ran; a failure is also recorded in the test.
    QString psql(const QString& sql, bool admin = false, bool* ok = nullptr,
                 Where where = Where::current());

    // What psql needs to reach this cluster (as vorn, or as the superuser), and psql itself.
    QProcessEnvironment psqlEnvironment(bool admin = false) const;
    static QString psqlPath();

    // The result rows of a query run as vorn.
    QStringList rows(const QString& sql, Where where = Where::current());
    // The single value of a one-row, one-column query run as vorn.
    QString value(const QString& sql, Where where = Where::current());
    bool exec(const QString& sql, Where where = Where::current());
    bool execAdmin(const QString& sql, Where where = Where::current());

    // Drops and recreates `teszt` with the demo rows (scripts/demo-table.sql).
    bool resetTable(Where where = Where::current());

    // Server control through scripts/pgcluster; the data is kept throughout.
    bool stopServer(bool immediate = false, Where where = Where::current());
    bool startServer(Where where = Where::current());
    bool restartServer(Where where = Where::current());
    bool isServerRunning() const;

    // A string as an SQL literal ('O''Brien'), for statements built in tests.
    static QString literal(const QString& value);

    // The source folder and the scripts.
    static QString sourceDir();
    static QString pgclusterScript();
    static QString demoTableSql();
    // The PostgreSQL 15 psql.
    static QString psqlProgram();

    // The failures of the steps that follow go into `failures` instead of failing the test
    // (nullptr: they fail the test again), so that a test can show what a step reports.
    void collectFailures(QStringList* failures) { m_failures = failures; }

private:
    void load(const QString& dir);
    QString runPsql(const QStringList& args, const QString& input, bool admin, bool* ok, Where where);
    bool runPgcluster(const QString& command, Where where) const;
    void fail(const QString& message, Where where) const;

    bool m_valid = false;
    QString m_error;
    QStringList* m_failures = nullptr;
    QString m_dir;
    QString m_socketDir;
    int m_port = 0;
    QString m_database;
    QString m_user;
    QString m_password;
    QString m_adminUser;
    QString m_adminPassword;
    QString m_engineConfig;
    QString m_dataDir;
};
