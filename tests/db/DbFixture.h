#pragma once

#include "db/TDatabase.h"
#include "tests/support/TestCluster.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>


// A scripted login dialog: answers queued with answer()/cancel(), otherwise OK with the
// preset user name and the cluster's password. Records what each login showed.
class ScriptedLogin {
public:
    struct Answer {
        bool ok = true;
        std::optional<QString> userName;   // nullopt: leave the preset name
        QString password;
    };

    explicit ScriptedLogin(QString defaultPassword);
    ~ScriptedLogin();   // uninstalls

    void answer(const QString& password, std::optional<QString> userName = std::nullopt);
    void cancel();

    int count() const { return int(presetUsers.size()); }
    QStringList presetUsers;       // the user name each login offered
    QStringList databaseNames;     // the database name each login showed

private:
    QString m_defaultPassword;
    QList<Answer> m_queue;
};

// The connection component as the main window stores it: "teszt", alias "teszt",
// "USER NAME=vorn", the default session.
std::unique_ptr<TDatabase> makeTestDatabase(const QString& name = QStringLiteral("Test_database"));

// Ends every session the engine holds for vorn, as a server restart would.
bool terminateEngineSessions(TestCluster& pg);

// The shared set-up of the server tests of the data-access layer and the data-aware
// controls: the cluster, the scripted login answering with the cluster's password, and the
// connection component the main window stores, made once per test program; every test
// function starts from the demo table. A test class derives from it and adds its own slots;
// one that needs more set-up declares its own slot and calls these first.
class DbServerTest : public QObject {
    Q_OBJECT

protected:
    TestCluster pg;
    std::unique_ptr<ScriptedLogin> login;
    std::unique_ptr<TDatabase> db;

protected slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
};
