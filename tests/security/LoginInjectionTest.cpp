// User names, passwords and alias values are data all the way from the login dialog and
// the alias file to the server: whatever they contain, the login goes to the alias's own
// server and database, as exactly that user, or is refused there.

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
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

class LoginInjectionTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QTemporaryDir m_dir;
    // Quotes, blanks, '=' and backslashes, as a password too.
    const QString m_password = QStringLiteral("p w'=\"x\\ host=y'");

    static QStringList roles()
    {
        return {QStringLiteral("x host=/no dbname=postgres"), QStringLiteral("vorn' user='pgteszt_admin"),
                QStringLiteral(" = "), QStringLiteral("a\"b\\c password=d")};
    }
    static QString identifier(const QString& name)
    {
        return QLatin1Char('"') + QString(name).replace(u'"', QLatin1String("\"\"")) + QLatin1Char('"');
    }

    std::unique_ptr<TDatabase> database()
    {
        auto db = std::make_unique<TDatabase>();
        db->setObjectName(QStringLiteral("Test_database"));
        db->SetAliasName(QStringLiteral("teszt"));
        db->SetDatabaseName(QStringLiteral("teszt"));
        db->SetParams({QStringLiteral("USER NAME=vorn")});
        return db;
    }

    // current_user, current_database() and the server's port, through the program's own
    // connection.
    QStringList whereAmI()
    {
        TQuery query;
        query.SetDatabaseName(QStringLiteral("teszt"));
        query.SetSQL({QStringLiteral("SELECT current_user AS u, current_database() AS d,"
                                     " current_setting('port') AS p")});
        query.Open();
        return {query.FieldByName(QStringLiteral("u"))->AsString(), query.FieldByName(QStringLiteral("d"))->AsString(),
                query.FieldByName(QStringLiteral("p"))->AsString()};
    }

    // An alias file like the cluster's with one line replaced.
    QString aliasFile(const QString& key, const QString& value)
    {
        QFile in(pg.engineConfig());
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
        for (QString& line : lines)
            if (line.startsWith(key + QLatin1String(" =")))
                line = key + QStringLiteral(" = ") + value;
        const QString path = m_dir.filePath(QStringLiteral("engine.ini"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        out.write(lines.join(u'\n').toUtf8());
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(m_dir.isValid());
        QVERIFY(pg.resetTable());
        // Roles whose names look like connection settings, each able to log in to teszt.
        for (const QString& role : roles()) {
            QVERIFY(pg.execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD %2;")
                                     .arg(identifier(role), TestCluster::literal(m_password))));
        }
        QVERIFY(pg.execAdmin(QStringLiteral("DROP DATABASE IF EXISTS \"teszt' host=/no user=pgteszt_admin\";"
                                            " CREATE DATABASE \"teszt' host=/no user=pgteszt_admin\" OWNER vorn")));
        LoginPrompt::install(&TLoginDialog::Execute);
    }

    void cleanupTestCase()
    {
        TSession::Default().Close();
        pg.execAdmin(QStringLiteral("DROP DATABASE IF EXISTS \"teszt' host=/no user=pgteszt_admin\""));
        for (const QString& role : roles())
            pg.execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1").arg(identifier(role)));
    }

    void init() { pg.useEngineConfig(); }

    // Ends the engine too, so the next test reads its alias file afresh.
    void cleanup() { TSession::Default().Close(); }

    // A typed user name that reads like settings logs in as exactly that user, to the
    // alias's database on the alias's server.
    void typedUserNameIsTheUser_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("host and dbname") << "x host=/no dbname=postgres";
        QTest::newRow("quotes and user") << "vorn' user='pgteszt_admin";
        QTest::newRow("blanks and equals") << " = ";
        QTest::newRow("double quote, backslash") << "a\"b\\c password=d";
    }
    void typedUserNameIsTheUser()
    {
        QFETCH(QString, user);
        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(user, m_password);
        db->Open();
        QVERIFY(typer.answered());
        QVERIFY(db->Connected());
        QCOMPARE(whereAmI(), QStringList({user, QStringLiteral("teszt"), QString::number(pg.port())}));
    }

    // A user name that does not exist is refused by the alias's server, naming it whole.
    void unknownTypedUserIsRefusedThere()
    {
        const std::unique_ptr<TDatabase> db = database();
        const QString user = QStringLiteral("vorn host=/nonexistent");
        LoginTyper typer(user, pg.password());
        try {
            db->Open();
            QFAIL("the login succeeded");
        } catch (const EDBEngineError& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("password authentication failed for user \"%1\"").arg(user)),
                     qPrintable(e.Message()));
            QVERIFY(!e.Message().contains(pg.password()));
        }
        QVERIFY(!db->Connected());
    }

    // Values of the alias file reach the server as they are: a database name with quotes
    // and settings is one database name.
    void aliasValuesAreData()
    {
        const QString name = QStringLiteral("teszt' host=/no user=pgteszt_admin");
        const QString path = aliasFile(QStringLiteral("DATABASE"), name);
        QVERIFY(!path.isEmpty());
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(path));
        const std::unique_ptr<TDatabase> db = database();
        LoginTyper typer(QStringLiteral("vorn"), pg.password());
        db->Open();
        QCOMPARE(whereAmI(), QStringList({QStringLiteral("vorn"), name, QString::number(pg.port())}));
    }

    // The same for a user name preset by the alias and confirmed unchanged.
    void aliasUserNameIsData()
    {
        const QString user = QStringLiteral("x host=/no dbname=postgres");
        const QString path = aliasFile(QStringLiteral("USER NAME"), user);
        QVERIFY(!path.isEmpty());
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(path));
        const std::unique_ptr<TDatabase> db = database();
        db->SetParams({});
        LoginTyper typer(user, m_password);
        db->Open();
        QCOMPARE(whereAmI(), QStringList({user, QStringLiteral("teszt"), QString::number(pg.port())}));
    }
};

QTEST_MAIN(LoginInjectionTest)
#include "LoginInjectionTest.moc"
