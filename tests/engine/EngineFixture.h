#pragma once

#include "tests/support/TestCluster.h"
#include "engine/Connection.h"

#include <QObject>
#include <QVariant>
#include <QVector>
#include <memory>

// The engine as the server tests use it: started on the cluster's configuration, the
// alias "teszt" opened as vorn, and short ways to read a whole result.
class EngineFixture {
public:
    // Starts the engine on the cluster's engine.ini and opens "teszt" (as `user` when
    // given). Throws EngineError like Engine::open.
    static std::unique_ptr<engine::Connection> open(TestCluster& pg, const QString& user = {});
    // Every row of a select, read through a cursor.
    static QVector<QVector<QVariant>> rows(engine::Connection& connection, const QString& sql,
                                           const QVector<QVariant>& params = {});
    // The one value of a one-row, one-column select.
    static QVariant value(engine::Connection& connection, const QString& sql,
                          const QVector<QVariant>& params = {});
    // The first column of rows read from a cursor, as integers; and the integers expected.
    static QList<int> ids(const QVector<engine::Record>& records);
    static QList<int> range(int first, int count);
};

// The shared set-up of the engine's server tests: the cluster checked and the alias opened
// once per test program, closed and the engine shut down at the end. A test that prepares
// more first (a table, the time zone) declares its own slot, prepares and then calls these.
class EngineServerTest : public QObject {
    Q_OBJECT

protected:
    TestCluster pg;
    std::unique_ptr<engine::Connection> connection;

protected slots:
    void initTestCase();
    void cleanupTestCase();
};
