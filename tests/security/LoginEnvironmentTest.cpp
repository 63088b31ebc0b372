// A login uses what the alias says and what the user typed, nothing else: no PG* variable,
// password file or service file of the user's decides where it goes or with which password.
// Each case below sets one such source to a working secret or to a place that lets the user
// in without a password (psql, which follows them, proves it does), then logs in through
// the real login dialog with an empty and with a wrong password: the login is refused, at
// the alias's own server. Settings libpq would take from the environment leave the program's
// session as it is. A server that trusts a user still lets it in without a password.

#include "LoginTyper.h"
#include "tests/support/TestCluster.h"
#include "db/EDBEngineError.h"
#include "db/LoginPrompt.h"
#include "db/TDatabase.h"
#include "db/TField.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "forms/TLoginDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <optional>

namespace {

// A database anyone may enter without a password, and a role the server trusts everywhere.
const QString elsewhere = QStringLiteral("pgteszt_elsewhere");
const QString trusted = QStringLiteral("pgteszt_trusted");

// What a login reaches and how its session is set, through the program's own connection.
QStringList session()
{
    TQuery query;
    query.SetDatabaseName(QStringLiteral("teszt"));
    query.SetSQL({QStringLiteral(
        "SELECT current_user || '|' || current_database() || '|' || current_setting('port') || '|'"
        " || current_setting('DateStyle') || '|' || current_setting('TimeZone') || '|'"
        " || current_setting('geqo') || '|' || current_setting('application_name') || '|'"
        " || current_setting('client_encoding') || '|' || current_setting('search_path') || '|'"
        " || current_setting('default_transaction_read_only') AS s")});
    query.Open();
    return query.FieldByName(QStringLiteral("s"))->AsString().split(u'|');
}

} // namespace

class LoginEnvironmentTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QTemporaryDir m_dir;
    QString m_hba;          // pg_hba.conf as the cluster had it
    QStringList m_cleanSession;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;   // variables a case set, as they were
    int m_case = 0;

    static std::unique_ptr<TDatabase> database()
    {
        auto db = std::make_unique<TDatabase>();
        db->setObjectName(QStringLiteral("Test_database"));
        db->SetDatabaseName(QStringLiteral("teszt"));
        return db;
    }

    // The values of a case with the cluster's and the case's own put in.
    QString expand(QString text, const QString& dir) const
    {
        return text.replace(QLatin1String("%PASSWORD%"), pg.password())
            .replace(QLatin1String("%SOCKET%"), pg.socketDir())
            .replace(QLatin1String("%PORT%"), QString::number(pg.port()))
            .replace(QLatin1String("%DIR%"), dir);
    }

    // The cluster's alias with some keys left out ("KEY") or left empty ("KEY=").
    QMap<QString, QString> alias(const QStringList& edits) const
    {
        QMap<QString, QString> keys{{QStringLiteral("HOST"), pg.socketDir()},
                                    {QStringLiteral("PORT"), QString::number(pg.port())},
                                    {QStringLiteral("DATABASE"), pg.database()},
                                    {QStringLiteral("USER NAME"), pg.user()}};
        for (const QString& edit : edits) {
            if (edit.endsWith(u'='))
                keys[edit.chopped(1)] = QString();
            else
                keys.remove(edit);
        }
        return keys;
    }

    bool writeFile(const QString& path, const QString& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0
               && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // Writes the case's files and the alias file into a folder of its own and sets the
    // case's variables. The folder's path, or an empty string on failure.
    QString prepare(const QStringList& variables, const QStringList& files, const QStringList& edits)
    {
        const QString dir = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        for (const QString& file : files) {
            const qsizetype eq = file.indexOf(u'=');
            if (!writeFile(dir + u'/' + file.left(eq), expand(file.mid(eq + 1), dir)))
                return {};
        }
        QString ini = QStringLiteral("[teszt]\nDRIVER = POSTGRES\n");
        const QMap<QString, QString> keys = alias(edits);
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            ini += it.key() + QStringLiteral(" = ") + it.value() + u'\n';
        const QString config = dir + QStringLiteral("/engine.ini");
        if (!writeFile(config, ini))
            return {};
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(config));
        // "NAME=value" sets a variable, "NAME" removes it.
        for (const QString& variable : variables) {
            const qsizetype eq = variable.indexOf(u'=');
            const QByteArray name = variable.left(eq).toUtf8();
            m_saved.append({name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional<QByteArray>(qgetenv(name.constData()))
                                      : std::nullopt});
            if (eq < 0)
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), expand(variable.mid(eq + 1), dir).toUtf8());
        }
        return dir;
    }

    // Whether psql, given the alias's settings and the case's variables and files but no
    // password, logs in: the case's source is live, and libpq would follow it.
    bool psqlGetsIn(const QStringList& variables, const QStringList& edits, const QString& dir,
                    QString* said) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& key : env.keys())
            if (key.startsWith(QLatin1String("PG")) && !key.startsWith(QLatin1String("PGTESZT_")))
                env.remove(key);
        for (const QString& variable : variables) {
            const qsizetype eq = variable.indexOf(u'=');
            if (eq > 0)
                env.insert(variable.left(eq), expand(variable.mid(eq + 1), dir));
        }
        const QMap<QString, QString> keys = alias(edits);
        const QMap<QString, QString> keywords{{QStringLiteral("HOST"), QStringLiteral("host")},
                                              {QStringLiteral("PORT"), QStringLiteral("port")},
                                              {QStringLiteral("DATABASE"), QStringLiteral("dbname")},
                                              {QStringLiteral("USER NAME"), QStringLiteral("user")}};
        QStringList conninfo;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (!it.value().isEmpty())
                conninfo << keywords.value(it.key()) + QStringLiteral("='") + it.value() + u'\'';
        QProcess psql;
        psql.setProcessEnvironment(env);
        psql.setProcessChannelMode(QProcess::MergedChannels);
        psql.start(TestCluster::psqlProgram(), {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-At"),
                                            QStringLiteral("-d"), conninfo.join(u' '), QStringLiteral("-c"),
                                            QStringLiteral("SELECT current_user || '@' || current_database()")});
        const bool finished = psql.waitForFinished(60000);
        *said = QString::fromUtf8(psql.readAll()).trimmed();
        return finished && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    }

    void addRefusedRows(const char* name, const QStringList& variables, const QStringList& files,
                        const QStringList& edits, const QString& user = QStringLiteral("vorn"))
    {
        for (const QString& typed : {QString(), QStringLiteral("wrong")}) {
            QTest::addRow("%s, %s password", name, typed.isEmpty() ? "empty" : "wrong")
                << variables << files << edits << user << typed;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(m_dir.isValid());
        QVERIFY(pg.resetTable());
        QVERIFY(pg.execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(elsewhere)));
        QVERIFY(pg.execAdmin(QStringLiteral("CREATE DATABASE %1").arg(elsewhere)));
        QVERIFY(pg.execAdmin(QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1')"
                                            " THEN CREATE ROLE %1 LOGIN; END IF; END$$;"
                                            " GRANT SELECT ON teszt TO %1").arg(trusted)));
        // The server lets anyone into the database elsewhere, and the trusted role anywhere,
        // without a password.
        QFile hba(pg.dataDir() + QStringLiteral("/pg_hba.conf"));
        QVERIFY(hba.open(QIODevice::ReadWrite));
        m_hba = QString::fromUtf8(hba.readAll());
        QVERIFY(hba.resize(0));
        hba.write(QStringLiteral("local %1 all trust\nlocal all %2 trust\n").arg(elsewhere, trusted).toUtf8()
                  + m_hba.toUtf8());
        hba.close();
        QVERIFY(pg.execAdmin(QStringLiteral("SELECT pg_reload_conf()")));
        LoginPrompt::install(&TLoginDialog::Execute);

        // The session of a login from a clean environment, to compare with.
        pg.useEngineConfig();
        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(pg.user(), pg.password());
        db->Open();
        m_cleanSession = session();
        QCOMPARE(m_cleanSession.mid(0, 3), QStringList({pg.user(), pg.database(), QString::number(pg.port())}));
    }

    void cleanupTestCase()
    {
        TSession::Default().Close();
        if (!m_hba.isEmpty()) {
            QFile hba(pg.dataDir() + QStringLiteral("/pg_hba.conf"));
            if (hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
                hba.write(m_hba.toUtf8());
            hba.close();
            pg.execAdmin(QStringLiteral("SELECT pg_reload_conf()"));
        }
        pg.execAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(elsewhere));
        pg.execAdmin(QStringLiteral("DROP OWNED BY %1; DROP ROLE IF EXISTS %1").arg(trusted));
    }

    // Ends the engine, so the next case reads its alias file afresh, and leaves no variable
    // of a case behind for the next one (nor for psql).
    void cleanup()
    {
        TSession::Default().Close();
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
        m_saved.clear();
        pg.useEngineConfig();
    }

    // Each source alone would let the login in without the typed password; the login is
    // refused all the same, by the alias's own server.
    void onlyTheTypedPasswordLogsIn_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("aliasEdits");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        const QString pgpass = QStringLiteral("*:*:*:*:%PASSWORD%\n");
        const QString service = QStringLiteral("[other]\nhost=%SOCKET%\nport=%PORT%\ndbname=") + elsewhere
                                + QStringLiteral("\nuser=") + trusted + QStringLiteral("\npassword=%PASSWORD%\n");
        addRefusedRows("PGPASSWORD", {"PGPASSWORD=%PASSWORD%"}, {}, {});
        addRefusedRows("PGPASSFILE", {"PGPASSFILE=%DIR%/passwords"}, {"passwords=" + pgpass}, {});
        addRefusedRows("~/.pgpass", {"HOME=%DIR%", "PGPASSFILE"}, {".pgpass=" + pgpass}, {});
        addRefusedRows("PGSERVICEFILE and PGSERVICE", {"PGSERVICEFILE=%DIR%/services", "PGSERVICE=other"},
                       {"services=" + service}, {"HOST", "PORT", "DATABASE"});
        addRefusedRows("~/.pg_service.conf and PGSERVICE", {"HOME=%DIR%", "PGSERVICE=other"},
                       {".pg_service.conf=" + service}, {"HOST", "PORT", "DATABASE"});
        addRefusedRows("PGSYSCONFDIR and PGSERVICE", {"PGSYSCONFDIR=%DIR%/etc", "PGSERVICE=other"},
                       {"etc/pg_service.conf=" + service}, {"HOST", "PORT", "DATABASE"});
        addRefusedRows("PGDATABASE", {"PGDATABASE=" + elsewhere}, {}, {"DATABASE"});
        addRefusedRows("PGHOST, PGPORT and PGDATABASE",
                       {"PGHOST=%SOCKET%", "PGPORT=%PORT%", "PGDATABASE=" + elsewhere}, {},
                       {"HOST", "PORT", "DATABASE"});
        addRefusedRows("PGUSER", {"PGUSER=" + trusted}, {}, {"USER NAME="}, QString());
    }
    void onlyTheTypedPasswordLogsIn()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, files);
        QFETCH(QStringList, aliasEdits);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const QString dir = prepare(variables, files, aliasEdits);
        QVERIFY(!dir.isEmpty());
        QString said;
        QVERIFY2(psqlGetsIn(variables, aliasEdits, dir, &said), qPrintable(said));

        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(user, password);
        try {
            db->Open();
            QFAIL(qPrintable(QStringLiteral("the login succeeded, as %1").arg(session().mid(0, 2).join(u'@'))));
        } catch (const EDBEngineError& e) {
            // Refused at the alias's server (libpq names the socket it reached) or, where the
            // alias names none, not at the one the variables name.
            const QMap<QString, QString> keys = alias(aliasEdits);
            if (keys.contains(QStringLiteral("HOST"))) {
                const QString socket = QStringLiteral("%1/.s.PGSQL.%2")
                                           .arg(keys.value(QStringLiteral("HOST")),
                                                keys.value(QStringLiteral("PORT"), QStringLiteral("5432")));
                QVERIFY2(e.Message().contains(socket), qPrintable(e.Message()));
            } else {
                QVERIFY2(!e.Message().contains(pg.socketDir()), qPrintable(e.Message()));
            }
            // The error box shows this text, and the pgteszt.errors category logs it: neither
            // the right password nor the one typed.
            QVERIFY(!e.Message().contains(pg.password()));
            QVERIFY(password.isEmpty() || !e.Message().contains(password));
        }
        QVERIFY(typer.answered());
        QVERIFY(!db->Connected());
    }

    // Settings libpq would take from the environment: the right password logs in where the
    // alias says, with the program's own session.
    void sessionIsTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::newRow("PGOPTIONS") << "PGOPTIONS=-c search_path=pg_catalog -c default_transaction_read_only=on";
        QTest::newRow("PGDATESTYLE") << "PGDATESTYLE=German";
        QTest::newRow("PGTZ") << "PGTZ=Pacific/Chatham";
        QTest::newRow("PGGEQO") << "PGGEQO=off";
        QTest::newRow("PGAPPNAME") << "PGAPPNAME=elsewhere";
        QTest::newRow("PGCLIENTENCODING") << "PGCLIENTENCODING=LATIN1";
        QTest::newRow("PGCONNECT_TIMEOUT") << "PGCONNECT_TIMEOUT=nonsense";
        QTest::newRow("PGTARGETSESSIONATTRS") << "PGTARGETSESSIONATTRS=standby";
        QTest::newRow("PGREQUIREPEER") << "PGREQUIREPEER=nobody-at-all";
        QTest::newRow("PGCHANNELBINDING") << "PGCHANNELBINDING=require";
        QTest::newRow("PGGSSENCMODE") << "PGGSSENCMODE=require";
        QTest::newRow("PGSSLMINPROTOCOLVERSION") << "PGSSLMINPROTOCOLVERSION=nonsense";
        QTest::newRow("PGSERVICE without a file") << "PGSERVICE=no-such-service";
        QTest::newRow("PGHOSTADDR") << "PGHOSTADDR=192.0.2.1";
        QTest::newRow("PGSSLMODE") << "PGSSLMODE=nonsense";
    }
    void sessionIsTheProgramsOwn()
    {
        QFETCH(QString, variable);
        QVERIFY(!prepare({variable}, {}, {}).isEmpty());
        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(pg.user(), pg.password());
        try {
            db->Open();
        } catch (const EDBEngineError& e) {
            QFAIL(qPrintable(e.Message()));
        }
        QCOMPARE(session(), m_cleanSession);
    }

    // The server decides: one that trusts the user lets it in with the empty password.
    void trustedUserNeedsNoPassword()
    {
        QVERIFY(!prepare({}, {}, {}).isEmpty());
        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(trusted, QString());
        db->Open();
        QCOMPARE(session().mid(0, 3), QStringList({trusted, pg.database(), QString::number(pg.port())}));
    }
};

QTEST_MAIN(LoginEnvironmentTest)
#include "LoginEnvironmentTest.moc"
