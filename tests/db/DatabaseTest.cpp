// The connection component: engine start, login flows, lookup by name, closing with linked
// queries, a link that breaks, and the session's end.
#include "DbFixture.h"
#include "db/EDBEngineError.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "engine/Engine.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace {
// What a call under test left behind. An empty kind means that nothing was thrown, and code stays
// 0 unless the engine itself raised the error.
struct Outcome {
    QString kind;      // "", "EDatabaseError", "EDBEngineError"
    QString message;
    int code = 0;
};

// Runs the call and turns its exception into a value, so one test can check kind, text and code
// one after the other. Exceptions of other types pass through and fail the test.
template <class F>
Outcome attempt(F&& f)
{
    try {
        f();
        // The empty outcome stands for success, which is why a test can compare the message with
        // QString() to check that a call went through.
        return {};
    } catch (const EDBEngineError& e) {
        // This handler stands before the general one, so that an engine error keeps its code; the
        // handler below has none to give and reports 0.
        return {QStringLiteral("EDBEngineError"), e.Message(), e.ErrorCode()};
    } catch (const EDatabaseError& e) {
        return {QStringLiteral("EDatabaseError"), e.Message(), 0};
    }
}

// Sets a query up but does not open it. The query knows its connection by name only, and the
// lookup happens through the session when it opens.
std::unique_ptr<TQuery> makeQuery(const QString& name, const QString& database, const QString& sql)
{
    auto q = std::make_unique<TQuery>();
    q->setObjectName(name);
    q->SetDatabaseName(database);
    q->SetSQL({sql});
    return q;
}
} // namespace

// Derives from QObject and not from DbServerTest, because that fixture keeps one login and one
// connection for the whole program. Here each test makes its own, so that login counts start at
// zero. What the tests share is the cluster, the scratch directory and the session, which
// cleanup() closes.
class DatabaseTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QTemporaryDir dir;

    // Writes a configuration into the scratch directory and returns its path, or an empty string
    // if the file cannot be opened. Truncating lets a second data row reuse the same name. The
    // file is closed on return, so the text is on disk before the engine looks for it.
    QString writeConfig(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(text.toUtf8());
        return path;
    }
    // The text of the cluster's working configuration, used as the base for a changed copy; empty
    // if it cannot be read.
    QString clusterConfig()
    {
        QFile f(pg.engineConfig());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Asks the server itself how many sessions the engine holds, so a test can tell a closed
    // connection from one that merely reports itself closed.
    int engineSessions()
    {
        return pg.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = 'vorn'"
                                       " AND application_name = 'pgteszt'")).toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(dir.isValid());
        QVERIFY(pg.resetTable());
    }

    // Two tests point the environment variable at a file of their own, and that setting outlives
    // them. Setting it again here keeps the tests independent of their order.
    void init()
    {
        pg.useEngineConfig();
    }

    // Qt calls this after each test and each data row, also after a failed check. Closing the
    // session stops the engine, so the next test starts it afresh with the configuration set by
    // then.
    void cleanup()
    {
        Session().Close();
    }

    // Runs first: the engine is not started yet in this process.
    void engineStartFailureIsReportedAndTheNextOpenTriesAgain()
    {
        // The bad file can matter only while the engine starts, so the test first makes sure that
        // none is running.
        QVERIFY(!engine::Engine::isStarted());
        // The section header lacks its closing bracket, so the engine has no usable configuration
        // to start from.
        qputenv("PGTESZT_ENGINE_CONFIG", writeConfig("broken.ini", "[teszt\nDRIVER = POSTGRES\n").toLocal8Bit());
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();

        const Outcome failed = attempt([&] { db->Open(); });
        QCOMPARE(failed.kind, QStringLiteral("EDBEngineError"));
        QCOMPARE(failed.message,
                 QStringLiteral("An error occurred while attempting to initialize the database engine (error $2103)"));
        // The code is the number shown in the message: $2103 is hexadecimal, 8451 in decimal.
        QCOMPARE(failed.code, 0x2103);
        QVERIFY(!Session().Active());
        QVERIFY(!db->Connected());
        // The engine starts before the user is asked, so a failed start shows no login.
        QCOMPARE(login.count(), 0);

        // The same connection object is opened again: the failed start must leave nothing behind
        // that blocks a second try.
        pg.useEngineConfig();
        QCOMPARE(attempt([&] { db->Open(); }).message, QString());
        QVERIFY(Session().Active());
        QVERIFY(db->Connected());
        QCOMPARE(login.count(), 1);
    }

    // Opening asks for a password once, and everything after that runs on the open connection: a
    // repeated Open and three queries that come and go.
    void firstOpenAsksOnceAndNeverAgain()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        db->Open();
        QCOMPARE(login.count(), 1);
        QCOMPARE(login.databaseNames, QStringList{"teszt"});
        QCOMPARE(login.presetUsers, QStringList{"vorn"});
        db->Open();   // already open: no login, nothing sent
        for (int i = 0; i < 3; ++i) {
            auto q = makeQuery("Query1", "teszt", "SELECT current_user");
            q->Open();
            // The server's own answer shows that the session runs under the name offered in the
            // login.
            QCOMPARE(q->Fields().at(0)->AsString(), QStringLiteral("vorn"));
            q->Close();
            QVERIFY(db->Connected());   // KeepConnection: stays open with no query linked
        }
        QCOMPARE(login.count(), 1);
        QCOMPARE(db->Params(), QStringList{"USER NAME=vorn"});   // the password is kept nowhere
    }

    void cancelledLoginLeavesEverythingAsItWas()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        // Queues a single cancelled login. The one after it finds the queue empty and gets the
        // default answer, OK with the right password.
        login.cancel();
        const Outcome cancelled = attempt([&] { db->Open(); });
        QCOMPARE(cancelled.kind, QStringLiteral("EDatabaseError"));
        QCOMPARE(cancelled.message, QStringLiteral("Cannot connect to database 'teszt'"));
        QVERIFY(!db->Connected());
        QCOMPARE(db->Params(), QStringList{"USER NAME=vorn"});
        QCOMPARE(engineSessions(), 0);   // nothing reached the server

        // The next query that needs the connection asks again.
        auto q = makeQuery("Query1", "teszt", "SELECT 1");
        q->Open();
        // The cancelled login counts too: one from db->Open() and one from the query make two.
        QCOMPARE(login.count(), 2);
        QVERIFY(db->Connected());
    }

    // Here the query triggers the login. The user sees the same message as from opening the
    // connection directly, and the failed open leaves no link behind in the connection's list of
    // data sets.
    void cancelledLoginFailsTheQueryThatNeededIt()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        auto q = makeQuery("Query1", "teszt", "SELECT 1");
        login.cancel();
        QCOMPARE(attempt([&] { q->Open(); }).message, QStringLiteral("Cannot connect to database 'teszt'"));
        QVERIFY(!q->Active());
        QVERIFY(!db->Connected());
        QCOMPARE(db->DataSetCount(), 0);
    }

    void refusedLoginOffersTheNameTypedLast()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        // A wrong password together with another name: the refusal comes from the server, hence
        // the engine error and not the plain one of a cancelled login.
        login.answer(QStringLiteral("wrong password"), QStringLiteral("someone"));
        const Outcome refused = attempt([&] { db->Open(); });
        QCOMPARE(refused.kind, QStringLiteral("EDBEngineError"));
        QVERIFY(!refused.message.isEmpty());
        // The error text may end up on the screen or in a log, so the typed password must not be
        // part of it.
        QVERIFY(!refused.message.contains(QStringLiteral("wrong password")));
        QVERIFY(!db->Connected());
        // The typed name replaces the stored one although the login failed; that is how the next
        // login comes to offer it.
        QCOMPARE(db->Params(), QStringList{"USER NAME=someone"});

        login.answer(pg.password(), QStringLiteral("vorn"));
        db->Open();
        // One entry for each login: the stored name first, then the name typed at the refused
        // attempt.
        QCOMPARE(login.presetUsers, (QStringList{"vorn", "someone"}));
        QVERIFY(db->Connected());
        QCOMPARE(db->Params(), QStringList{"USER NAME=vorn"});
    }

    // A login confirmed with the name left blank drops the USER NAME entry, keeps the other
    // parameters and connects as the user configured for the alias.
    void emptyUserNameOpensAsTheAliasUser()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        db->SetParams({QStringLiteral("USER NAME=nobody"), QStringLiteral("OTHER=1")});
        // An empty QString is still a value, so the scripted login clears the name. Leaving the
        // argument out would give nullopt and keep the preset "nobody".
        login.answer(pg.password(), QString());
        db->Open();
        QCOMPARE(login.presetUsers, QStringList{"nobody"});
        QCOMPARE(db->Params(), QStringList{"OTHER=1"});
        auto q = makeQuery("Query1", "teszt", "SELECT current_user");
        q->Open();
        QCOMPARE(q->Fields().at(0)->AsString(), QStringLiteral("vorn"));
    }

    // With no parameters at all the login offers the alias's own user name, and after a successful
    // login that name stands in the parameters.
    void aliasUserNameFillsEmptyParams()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        db->SetParams({});
        db->Open();
        QCOMPARE(login.presetUsers, QStringList{"vorn"});
        QCOMPARE(db->ParamValue(QStringLiteral("USER NAME")), QStringLiteral("vorn"));
    }

    // A code of 0 means that the row fixes no number, because there the refusal comes from the
    // server. The missing alias is the engine's own error with a known code.
    void noLoginWithoutAConfiguredUserName_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("code");
        QTest::newRow("alias without USER NAME") << "nouser" << 0;
        QTest::newRow("no such alias") << "nosuch" << 0x2104;
    }
    void noLoginWithoutAConfiguredUserName()
    {
        QFETCH(QString, alias);
        QFETCH(int, code);
        QString config = clusterConfig();
        // Builds a second alias from the first: everything from [teszt] to the end of the file is
        // copied, renamed to [nouser] and stripped of its USER NAME line. The line break in the
        // pattern is optional, so the line is also found at the very end.
        QString section = config.mid(config.indexOf(QStringLiteral("[teszt]")));
        section.replace(QStringLiteral("[teszt]"), QStringLiteral("[nouser]"));
        section.replace(QRegularExpression(QStringLiteral("USER NAME *=[^\n]*\n?")), QString());
        // Both sections go into the file, so the alias "teszt" stays valid beside the new one. The
        // variable must be set before Open, which starts the engine.
        qputenv("PGTESZT_ENGINE_CONFIG", writeConfig("nouser.ini", config + u'\n' + section).toLocal8Bit());

        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        db->SetAliasName(alias);
        const Outcome outcome = attempt([&] { db->Open(); });
        // With no user name to offer there is no login at all, although a scripted one is ready to
        // answer.
        QCOMPARE(login.count(), 0);
        // Without a password the server refuses vorn; either way the engine's answer stands.
        QCOMPARE(outcome.kind, QStringLiteral("EDBEngineError"));
        if (code)
            QCOMPARE(outcome.code, code);
        QVERIFY(!db->Connected());
    }

    // The connection is registered as "teszt", while the query asks for "TESZT" and the direct
    // lookup for "Teszt"; all of them must meet the same object.
    void queriesFindTheConnectionWithoutRegardToCase()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        auto q = makeQuery("Query1", "TESZT", "SELECT 1 AS one");
        q->Open();
        QCOMPARE(q->Database(), db.get());
        // A query is listed with the connection while it is open; closing it takes it off the list
        // again.
        QCOMPARE(db->DataSets(), QList<TDataSet*>{q.get()});
        QCOMPARE(login.count(), 1);
        QCOMPARE(Session().FindDatabase(QStringLiteral("Teszt")), db.get());
        q->Close();
        QCOMPARE(db->DataSetCount(), 0);
    }

    void closingClosesLinkedQueriesNewestFirstAndDropsTheirChanges()
    {
        QVERIFY(pg.resetTable());
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        auto older = makeQuery("Older", "teszt", "SELECT city, temp_lo FROM teszt");
        older->SetRequestLive(true);
        auto newer = makeQuery("Newer", "teszt", "SELECT city FROM teszt");
        QStringList closed;
        // Records the names in the order in which the queries close. The lambda takes q by value,
        // since the loop variable is gone by the time the signal comes.
        for (TQuery* q : {older.get(), newer.get()})
            connect(q, &TDataSet::activeChanged, this, [&closed, q](bool active) {
                if (!active)
                    closed << q->objectName();
            });
        older->Open();
        newer->Open();
        older->Edit();
        older->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Changed"));
        older->Insert();   // settles the edit: posted
        // This row is still pending when the connection closes, whereas the edit before it has
        // already been posted.
        older->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Pending"));

        db->Close();
        // The query opened last closes first.
        QCOMPARE(closed, (QStringList{"Newer", "Older"}));
        QVERIFY(!older->Active());
        QVERIFY(!newer->Active());
        QVERIFY(!db->Connected());
        QCOMPARE(db->DataSetCount(), 0);
        // The two counts separate pending from posted: closing drops the unposted row but takes
        // nothing back that has reached the table.
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Pending'"), QStringLiteral("0"));
        QCOMPARE(pg.value("SELECT count(*) FROM teszt WHERE city = 'Changed'"), QStringLiteral("1"));
        db->Close();   // closed: nothing happens
    }

    // With KeepConnection off, the connection lives only as long as a query is linked to it.
    // Reopening the query therefore needs a second login.
    void withoutKeepConnectionTheLastQueryClosesIt()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        db->SetKeepConnection(false);
        auto q = makeQuery("Query1", "teszt", "SELECT 1");
        q->Open();
        QVERIFY(db->Connected());
        q->Close();
        QVERIFY(!db->Connected());
        q->Open();
        QCOMPARE(login.count(), 2);
    }

    // Four ways of first noticing the dead link. They take different paths through the query but
    // must end in the same state.
    void aLostLinkClosesTheConnectionAndTheNextOpenLogsInAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("opening another query") << "open";
        QTest::newRow("editing a live row") << "edit";
        QTest::newRow("re-reading the rows") << "refresh";
        QTest::newRow("running a statement") << "exec";
    }
    void aLostLinkClosesTheConnectionAndTheNextOpenLogsInAgain()
    {
        QFETCH(QString, action);
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        auto q = makeQuery("Query1", "teszt", "SELECT city FROM teszt");
        q->SetRequestLive(true);
        q->Open();
        QCOMPARE(login.count(), 1);
        // The sessions end on the server's side. The connection still counts as open here and
        // learns of the loss from the next call that needs the server.
        QVERIFY(terminateEngineSessions(pg));

        auto other = makeQuery("Query2", "teszt", "SELECT 1");
        // The condition matches no row: the statement is there for its trip to the server, not for
        // a change.
        if (action == u"exec")
            other->SetSQL({QStringLiteral("UPDATE teszt SET temp_lo = temp_lo WHERE false")});
        const Outcome lost = attempt([&] {
            if (action == u"open") other->Open();
            else if (action == u"edit") q->Edit();
            else if (action == u"refresh") q->Refresh();
            else other->ExecSQL();
        });
        QCOMPARE(lost.kind, QStringLiteral("EDBEngineError"));
        QVERIFY(!db->Connected());
        // The query that was open closes as well, even when the other one ran into the broken
        // link.
        QVERIFY(!q->Active());
        QVERIFY(!other->Active());
        QCOMPARE(db->DataSetCount(), 0);

        // The same query object opens again without being set up anew, at the price of one more
        // login.
        q->Open();
        QCOMPARE(login.count(), 2);
        QVERIFY(db->Connected());
        QCOMPARE(q->FieldByName(QStringLiteral("city"))->AsString().isEmpty(), false);
    }

    // Closing the session works from the top down: queries, connections, then the engine. The
    // server's count confirms that no connection is left over.
    void sessionCloseEndsEverythingAndTheEngine()
    {
        ScriptedLogin login(pg.password());
        auto db = makeTestDatabase();
        auto q = makeQuery("Query1", "teszt", "SELECT 1");
        q->Open();
        Session().Close();
        QVERIFY(!q->Active());
        QVERIFY(!db->Connected());
        QVERIFY(!Session().Active());
        QVERIFY(!engine::Engine::isStarted());
        QCOMPARE(engineSessions(), 0);
        q->Open();   // starts the engine again
        QVERIFY(Session().Active());
        // One login for the first open and one after the engine was started again.
        QCOMPARE(login.count(), 2);
    }

    // The session finds connections by name, so a destroyed one must be gone from its list, or the
    // lookup would return a dangling pointer. Nothing is opened, so no scripted login is needed.
    void aConnectionLeavesTheSessionWhenDestroyed()
    {
        auto db = makeTestDatabase(QStringLiteral("Gone"));
        db->SetDatabaseName(QStringLiteral("gone"));
        QCOMPARE(Session().FindDatabase(QStringLiteral("GONE")), db.get());
        db.reset();
        QCOMPARE(Session().FindDatabase(QStringLiteral("gone")), nullptr);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DatabaseTest)
#include "DatabaseTest.moc"
