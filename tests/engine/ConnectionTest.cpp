// Opening the database: the login, readable refusals, values that stay data, the
// password's short life, and a link that breaks.
#include "EngineFixture.h"
#include "OwnMemory.h"
#include "tests/support/AddressSanitizer.h"
#include "tests/support/TestCluster.h"
#include "engine/AliasConfig.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace engine;

class ConnectionTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;

    // The cluster's alias with some parameters set differently.
    Alias alias(const QList<QPair<QString, QString>>& changes = {})
    {
        Alias result = *AliasConfig::load(pg.engineConfig()).find(QStringLiteral("teszt"));
        for (const auto& [key, value] : changes) {
            bool replaced = false;
            for (auto& param : result.params) {
                if (param.first.compare(key, Qt::CaseInsensitive) == 0) {
                    param.second = value;
                    replaced = true;
                }
            }
            if (!replaced)
                result.params.append({key, value});
        }
        return result;
    }

    // Creates a role whose password is `masked` unmasked, by a shell that unmasks it and
    // hands it to psql: this process never holds it in plain text.
    bool createRoleWithMaskedPassword(const QString& role, const QByteArray& masked)
    {
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGHOST"), pg.socketDir());
        env.insert(QStringLiteral("PGPORT"), QString::number(pg.port()));
        env.insert(QStringLiteral("PGDATABASE"), pg.database());
        env.insert(QStringLiteral("PGUSER"), pg.adminUser());
        env.insert(QStringLiteral("PGPASSWORD"), pg.adminPassword());
        env.insert(QStringLiteral("MASKED"), QString::fromLatin1(masked));
        env.insert(QStringLiteral("PSQL"), TestCluster::psqlProgram());
        shell.setProcessEnvironment(env);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("pw=$(printf %s \"$MASKED\" | tr 'A-Za-z0-9' 'N-ZA-Mn-za-m5-90-4') &&"
                                    " printf \"DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD '%s';\\n\" \"$pw\""
                                    " | \"$PSQL\" -X -q -v ON_ERROR_STOP=1").arg(role)});
        const bool finished = shell.waitForFinished(60000);
        const QByteArray said = shell.readAll();
        if (!finished || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            qWarning().noquote() << said;
            return false;
        }
        return true;
    }

    // The sessions of vorn's that the engine opened, seen by the superuser.
    QStringList engineSessions()
    {
        return pg.rows(QStringLiteral("SELECT state FROM pg_stat_activity WHERE usename = 'vorn'"
                                      " AND application_name = 'pgteszt' ORDER BY state"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(pg.resetTable());
    }

    void cleanup() { Engine::shutdown(); }

    void opensTheAliasWithTwoLinks()
    {
        pg.useEngineConfig();
        Engine::start();
        const std::optional<Alias> described = Engine::findAlias(QStringLiteral("TESZT"));
        QVERIFY(described);
        QCOMPARE(described->value(QStringLiteral("USER NAME")), QStringLiteral("vorn"));

        QString password = pg.password();
        const std::unique_ptr<Connection> connection =
            Engine::open(QStringLiteral("teszt"), QStringLiteral("vorn"), password);
        QVERIFY(password.isEmpty());
        QVERIFY(connection->isServerDatabase());
        QVERIFY(!connection->isBroken());
        QCOMPARE(connection->userName(), QStringLiteral("vorn"));
        QCOMPARE(engineSessions(), QStringList({"idle", "idle"}));

        // The session settings the engine reads values by.
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT current_setting('DateStyle')")).toString(),
                 QStringLiteral("ISO, YMD"));
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT current_setting('client_encoding')")).toString(),
                 QStringLiteral("UTF8"));
    }

    // Each link sets up the session the engine reads values by in its first request, over
    // whatever the role's settings say; a time limit the administrator set stays in force on
    // both links. Read on the reading link by a cursor, on the main link by a statement that
    // fails with the value it found.
    void sessionIsSetUpOnBothLinks_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("roleValue");   // the administrator's, for the role
        QTest::addColumn<QString>("expected");
        QTest::newRow("DateStyle") << "DateStyle" << "SQL, DMY" << "ISO, YMD";
        QTest::newRow("IntervalStyle") << "IntervalStyle" << "iso_8601" << "postgres";
        QTest::newRow("extra_float_digits") << "extra_float_digits" << "0" << "1";
        QTest::newRow("bytea_output") << "bytea_output" << "escape" << "hex";
        QTest::newRow("the administrator's idle limit")
            << "idle_in_transaction_session_timeout" << "1h" << "1h";
    }
    void sessionIsSetUpOnBothLinks()
    {
        QFETCH(QString, setting);
        QFETCH(QString, roleValue);
        QFETCH(QString, expected);
        QVERIFY(pg.execAdmin(QStringLiteral("ALTER ROLE vorn SET %1 = %2").arg(setting, TestCluster::literal(roleValue))));
        const auto reset = qScopeGuard([&] { pg.execAdmin(QStringLiteral("ALTER ROLE vorn RESET %1").arg(setting)); });
        const std::unique_ptr<Connection> connection = EngineFixture::open(pg);
        QCOMPARE(engineSessions().size(), 2);   // two links
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT current_setting(%1)").arg(TestCluster::literal(setting)))
                     .toString(),
                 expected);
        try {
            connection->execute(QStringLiteral("DO $$ BEGIN IF current_setting(%1) <> %2 THEN "
                                               "RAISE EXCEPTION 'main link: %', current_setting(%1); END IF; END $$")
                                    .arg(TestCluster::literal(setting), TestCluster::literal(expected)));
        } catch (const EngineError& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    // A host of the alias's list that takes the connection but never answers is given up
    // after CONNECT_TIMEOUT, as libpq gives it up, and both links log in at the next host.
    void hostThatNeverAnswersIsPassedOver()
    {
        // Listening, never accepting: the kernel completes the handshake, nobody answers.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        const auto closeSilent = qScopeGuard([&] { ::close(silent); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(silent, 8), 0);
        QCOMPARE(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);

        QString password = pg.password();
        const std::unique_ptr<Connection> connection = Engine::open(
            alias({{QStringLiteral("HOST"), QStringLiteral("127.0.0.1,") + pg.socketDir()},
                   {QStringLiteral("PORT"), QStringLiteral("%1,%2").arg(ntohs(address.sin_port)).arg(pg.port())},
                   {QStringLiteral("CONNECT_TIMEOUT"), QStringLiteral("2")}}),
            QStringLiteral("vorn"), password);
        QCOMPARE(engineSessions(), QStringList({"idle", "idle"}));
    }

    void emptyUserNameMeansTheAliasUser()
    {
        const std::unique_ptr<Connection> connection = EngineFixture::open(pg, QString());
        QCOMPARE(connection->userName(), QStringLiteral("vorn"));
    }

    void refusalsAreReadable_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("words");
        QTest::newRow("wrong password") << "" << "" << "not the password"
                                        << "password authentication failed for user \"vorn\"";
        QTest::newRow("no server on the socket") << "/nonexistent/socket/dir" << "" << ""
                                                 << "/nonexistent/socket/dir";
        QTest::newRow("nobody listens on the port") << "127.0.0.1" << "1" << "" << "127.0.0.1";
    }
    void refusalsAreReadable()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, password);
        QFETCH(QString, words);
        QList<QPair<QString, QString>> changes;
        if (!host.isEmpty())
            changes.append({QStringLiteral("HOST"), host});
        if (!port.isEmpty())
            changes.append({QStringLiteral("PORT"), port});
        if (password.isEmpty())
            password = pg.password();
        const QString secret = password;
        try {
            Engine::open(alias(changes), QStringLiteral("vorn"), password);
            QFAIL("the open succeeded");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConnectFailed);
            QVERIFY2(error.message().contains(words), qPrintable(error.message()));
            QVERIFY(!error.message().contains(secret));
            QVERIFY(!error.connectionLost());
        }
        QVERIFY(password.isEmpty());
    }

    // A user name is a name: whatever it contains, the login goes to the alias's server
    // and database as that user, and is refused there.
    void userNameStaysAUserName_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("host setting") << "x host=evil";
        QTest::newRow("quotes and options") << "vorn' dbname='postgres' options='-c a=b";
        QTest::newRow("connection string") << "postgresql://vorn@/teszt";
        QTest::newRow("blanks and equals") << " = ";
    }
    void userNameStaysAUserName()
    {
        QFETCH(QString, user);
        QString password = pg.password();
        try {
            Engine::open(alias(), user, password);
            QFAIL("the open succeeded");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConnectFailed);
            QVERIFY2(error.message().contains(QStringLiteral("for user \"%1\"").arg(user)),
                     qPrintable(error.message()));
        }
    }

    void aliasValuesStayData()
    {
        // A database name is never read as a connection string.
        QString password = pg.password();
        try {
            Engine::open(alias({{QStringLiteral("DATABASE"), QStringLiteral("teszt host=/nonexistent")}}),
                         QStringLiteral("vorn"), password);
            QFAIL("the open succeeded");
        } catch (const EngineError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("database \"teszt host=/nonexistent\" does not exist")),
                     qPrintable(error.message()));
        }

        // Values with quotes and settings reach the server as they are.
        const QString name = QStringLiteral("x' host=evil options='-c a=b");
        password = pg.password();
        const std::unique_ptr<Connection> connection =
            Engine::open(alias({{QStringLiteral("APPLICATION_NAME"), name}}), QStringLiteral("vorn"), password);
        QCOMPARE(EngineFixture::value(*connection, QStringLiteral("SELECT current_setting('application_name')")).toString(),
                 name);
    }

    // Once the links are open, no copy of the password is left but libpq's own, one in the
    // SCRAM state of each link (out of reach of its API; see docs/reliability.md): not the
    // caller's string, not its UTF-8 form, not libpq's connection setting. The password is
    // a role's of its own that this process never holds in plain text (see OwnMemory).
    void passwordIsNotKeptAnywhere()
    {
        const QString role = QStringLiteral("pgteszt_wiped");
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        QByteArray masked;
        for (int i = 0; i < 31; ++i)
            masked += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))).toLatin1();
        QVERIFY(createRoleWithMaskedPassword(role, masked));

        // The caller's string, written once into its final buffer.
        QString password;
        password.reserve(masked.size());
        for (const char c : std::as_const(masked))
            password.append(QLatin1Char(OwnMemory::unmasked(c)));
        pg.useEngineConfig();
        Engine::start();
        std::unique_ptr<Connection> connection = Engine::open(QStringLiteral("teszt"), role, password);
        QVERIFY(password.isEmpty());
        QCOMPARE(connection->userName(), role);

#ifdef PGTESZT_ADDRESS_SANITIZER
        qInfo("the memory search is left to the plain build (AddressSanitizer's shadow memory is too large)");
#else
        // Any ten characters in a row: by chance no more likely than one in 10^10 here.
        QList<OwnMemory::Piece> found = OwnMemory::find(masked, 10);
        qsizetype libpq = 0;
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            if (found.at(i).wholeAndEnded && OwnMemory::isLibpqScramPassword(found.at(i).address)) {
                found.removeAt(i);
                ++libpq;
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(OwnMemory::describe(found)));
        QCOMPARE(libpq, 2);   // one per link
#endif
        connection.reset();
        QVERIFY(pg.execAdmin(QStringLiteral("DROP ROLE %1").arg(role)));
    }

    void brokenLinkIsReported_data()
    {
        QTest::addColumn<QString>("killed");
        QTest::newRow("main link") << "idle";
        QTest::newRow("reading link") << "idle in transaction";
    }
    void brokenLinkIsReported()
    {
        QFETCH(QString, killed);
        const std::unique_ptr<Connection> connection = EngineFixture::open(pg);
        const std::unique_ptr<Cursor> cursor = connection->openCursor(QStringLiteral("SELECT city FROM teszt"), {});
        QCOMPARE(cursor->fetch(1).size(), 1);
        QCOMPARE(engineSessions(), QStringList({"idle", "idle in transaction"}));
        QVERIFY(pg.execAdmin(QStringLiteral("SELECT pg_terminate_backend(pid, 20000) FROM"
                                            " (SELECT pid FROM pg_stat_activity WHERE usename = 'vorn'"
                                            " AND application_name = 'pgteszt' AND state = %1 OFFSET 0) AS s")
                                 .arg(TestCluster::literal(killed))));

        // The next call on the killed link finds it broken; from then on the whole
        // connection is.
        try {
            if (killed == QLatin1String("idle"))
                connection->execute(QStringLiteral("UPDATE teszt SET temp_lo = temp_lo"));
            else
                std::ignore = cursor->fetch(1);
            QFAIL("a call on a terminated link succeeded");
        } catch (const EngineError& error) {
            QVERIFY(error.connectionLost());
            QCOMPARE(error.code(), status::ConnectionLost);
            QVERIFY(!error.message().isEmpty());
        }
        QVERIFY(connection->isBroken());
        try {
            std::ignore = connection->openCursor(QStringLiteral("SELECT 1"), {});
            QFAIL("a broken connection opened a cursor");
        } catch (const EngineError& error) {
            QVERIFY(error.connectionLost());
        }
    }

    void cursorOutlivingItsConnectionFindsItClosed()
    {
        std::unique_ptr<Connection> connection = EngineFixture::open(pg);
        const std::unique_ptr<Cursor> cursor = connection->openCursor(QStringLiteral("SELECT city FROM teszt"), {});
        connection.reset();
        // The server notes the end of a session shortly after the client has gone.
        QTRY_COMPARE_WITH_TIMEOUT(engineSessions(), QStringList{}, 20000);
        try {
            std::ignore = cursor->fetch(1);
            QFAIL("a cursor read from a closed connection");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConnectionClosed);
        }
    }
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "ConnectionTest.moc"
