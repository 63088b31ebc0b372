/*
 * Opens one engine connection for a whole test program and turns results into plain lists that
 * tests can compare. The configuration is set before the engine starts, and the connection is
 * given up before it shuts down. value() builds on rows(), which reads through a cursor.
 */
#include "EngineFixture.h"

#include "engine/Engine.h"

#include <QTest>

std::unique_ptr<engine::Connection> EngineFixture::open(TestCluster& pg, const QString& user)
{
    pg.useEngineConfig();
    engine::Engine::shutdown();  // read the configuration afresh
    engine::Engine::start();
    QString password = pg.password();
    return engine::Engine::open(QStringLiteral("teszt"), user.isEmpty() ? pg.user() : user, password);
}

QVector<QVector<QVariant>> EngineFixture::rows(engine::Connection& connection, const QString& sql,
                                               const QVector<QVariant>& params)
{
    QVector<QVector<QVariant>> all;
    const std::unique_ptr<engine::Cursor> cursor = connection.openCursor(sql, params);
    while (!cursor->atEnd()) {
        for (const engine::Record& record : cursor->fetch(100))
            all.append(record.values);
    }
    return all;
}

QVariant EngineFixture::value(engine::Connection& connection, const QString& sql,
                              const QVector<QVariant>& params)
{
    const QVector<QVector<QVariant>> all = rows(connection, sql, params);
    // Any other shape, such as no row or two columns, gives an invalid QVariant instead of an
    // error.
    return all.size() == 1 && all.first().size() == 1 ? all.first().first() : QVariant();
}

void EngineServerTest::initTestCase()
{
    // On failure this returns with connection still null, so a derived slot must check before it
    // goes on.
    QVERIFY2(pg.isValid(), qPrintable(pg.error()));
    connection = EngineFixture::open(pg);
}

void EngineServerTest::cleanupTestCase()
{
    connection.reset();
    engine::Engine::shutdown();
}

QList<int> EngineFixture::ids(const QVector<engine::Record>& records)
{
    QList<int> list;
    for (const engine::Record& record : records)
        list << record.values.value(0).toInt();
    return list;
}

QList<int> EngineFixture::range(int first, int count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list << first + i;
    return list;
}
