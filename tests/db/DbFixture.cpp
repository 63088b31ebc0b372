/*
 * Lets database tests log in without a dialog and gives them a ready connection. The scripted
 * login installs a handler that takes queued answers first and a default after that. The server
 * fixture holds one login and one connection for the whole test program and resets the table
 * before each test. The login must exist before the first open, and the connection goes before it.
 */
#include "DbFixture.h"

#include "db/LoginPrompt.h"
#include "db/TDatabase.h"
#include "db/TSession.h"

#include <QTest>

ScriptedLogin::ScriptedLogin(QString defaultPassword)
    : m_defaultPassword(std::move(defaultPassword))
{
    // The handler keeps a pointer to this object, so the destructor has to uninstall it. userName
    // comes in as the preset and goes out as the typed name.
    LoginPrompt::install([this](const QString& databaseName, QString& userName, QString& password) {
        databaseNames << databaseName;
        presetUsers << userName;
        Answer a{true, std::nullopt, m_defaultPassword};
        if (!m_queue.isEmpty())
            a = m_queue.takeFirst();
        // A cancelled login is already recorded above, so it counts like the others.
        if (!a.ok)
            return false;
        if (a.userName)
            userName = *a.userName;
        password = a.password;
        return true;
    });
}

ScriptedLogin::~ScriptedLogin()
{
    LoginPrompt::install({});
}

void ScriptedLogin::answer(const QString& password, std::optional<QString> userName)
{
    m_queue.append(Answer{true, std::move(userName), password});
}

void ScriptedLogin::cancel()
{
    m_queue.append(Answer{false, std::nullopt, QString()});
}

std::unique_ptr<TDatabase> makeTestDatabase(const QString& name)
{
    auto db = std::make_unique<TDatabase>();
    db->setObjectName(name);
    db->SetAliasName(QStringLiteral("teszt"));
    db->SetDatabaseName(QStringLiteral("teszt"));
    db->SetParams({QStringLiteral("USER NAME=vorn")});
    db->SetSessionName(QStringLiteral("Default"));
    db->SetTransIsolation(DB::tiRepeatableRead);
    return db;
}

bool terminateEngineSessions(TestCluster& pg)
{
    return pg.execAdmin(QStringLiteral(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
        " WHERE usename = 'vorn' AND application_name = 'pgteszt'"));
}

void DbServerTest::initTestCase()
{
    QVERIFY2(pg.isValid(), qPrintable(pg.error()));
    pg.useEngineConfig();
    login = std::make_unique<ScriptedLogin>(pg.password());
    db = makeTestDatabase();
}

void DbServerTest::init()
{
    QVERIFY(pg.resetTable());
}

void DbServerTest::cleanupTestCase()
{
    // The connection goes while the handler it may ask is still installed; the session closes
    // last.
    db.reset();
    login.reset();
    Session().Close();
}
