// The alias configuration: lookup, syntax errors with file and line, where the file is
// found, and that no input whatever makes the reader crash or hang.
#include "engine/AliasConfig.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Status.h"
#include "tests/fuzz/AliasConfigProperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace engine;

namespace {

const QString sample = QStringLiteral(
    "; the engine's aliases\r\n"
    "# another comment\r\n"
    "\r\n"
    "[Teszt]\r\n"
    "DRIVER = POSTGRES\r\n"
    "HOST = /run/postgresql\r\n"
    "  PORT=5433  \r\n"
    "USER NAME = vorn\r\n"
    "APPLICATION_NAME = a = b\r\n"
    "SSLMODE =\r\n"
    "[other]\n"
    "DRIVER = ORACLE\n"
    "[Füzér]\n"
    "[Straße]\n");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class AliasConfigTest : public QObject {
    Q_OBJECT

private slots:
    void findsAliasWithoutRegardToCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("as written") << "Teszt" << true;
        QTest::newRow("lower") << "teszt" << true;
        QTest::newRow("upper") << "TESZT" << true;
        QTest::newRow("second section") << "OTHER" << true;
        QTest::newRow("accented, upper") << "FÜZÉR" << true;
        QTest::newRow("accented, lower") << "füzér" << true;
        QTest::newRow("sharp s, other letters upper") << "STRAßE" << true;
        QTest::newRow("sharp s, lower") << "straße" << true;
        QTest::newRow("missing") << "tesz" << false;
        QTest::newRow("with blank") << "teszt " << false;
        QTest::newRow("empty") << "" << false;
    }
    void findsAliasWithoutRegardToCase()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        const AliasConfig config = AliasConfig::parse(sample, QStringLiteral("sample.ini"));
        QCOMPARE(config.aliases().size(), 4);
        QCOMPARE(config.find(name).has_value(), found);
    }

    void describesTheAlias()
    {
        const Alias alias = *AliasConfig::parse(sample, QStringLiteral("sample.ini")).find(QStringLiteral("teszt"));
        QCOMPARE(alias.name, QStringLiteral("Teszt"));
        QCOMPARE(alias.driver, QStringLiteral("POSTGRES"));
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("HOST"), QStringLiteral("/run/postgresql")},
            {QStringLiteral("PORT"), QStringLiteral("5433")},
            {QStringLiteral("USER NAME"), QStringLiteral("vorn")},
            {QStringLiteral("APPLICATION_NAME"), QStringLiteral("a = b")},
            {QStringLiteral("SSLMODE"), QStringLiteral("")},
        };
        QCOMPARE(alias.params, expected);
        QVERIFY(alias.has(QStringLiteral("user name")));
        QCOMPARE(alias.value(QStringLiteral("User Name")), QStringLiteral("vorn"));
        // Present but empty differs from absent.
        QVERIFY(!alias.value(QStringLiteral("sslmode")).isNull());
        QVERIFY(alias.value(QStringLiteral("sslmode")).isEmpty());
        QVERIFY(alias.value(QStringLiteral("DATABASE")).isNull());
        QVERIFY(!alias.has(QStringLiteral("DRIVER")));
    }

    void malformedFileNamesFileAndLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("parameter before any section") << "HOST = x\n" << 1;
        QTest::newRow("line without =") << "[a]\nDRIVER = POSTGRES\nHOST\n" << 3;
        QTest::newRow("unclosed section") << "\n\n[teszt\n" << 3;
        QTest::newRow("empty section name") << "[ ]\n" << 1;
        QTest::newRow("empty key") << "[a]\r\n = x\r\n" << 2;
        QTest::newRow("alias twice, other case") << "[a]\n[b]\n[A]\n" << 3;
        QTest::newRow("key twice") << "[a]\nHOST=x\nhost=y\n" << 3;
        QTest::newRow("driver twice") << "[a]\nDRIVER=POSTGRES\nDriver=POSTGRES\n" << 3;
        QTest::newRow("bracket inside name") << "[a]b]\n" << 1;
    }
    void malformedFileNamesFileAndLine()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        try {
            AliasConfig::parse(text, QStringLiteral("/etc/pgteszt/engine.ini"));
            QFAIL("no error for a malformed configuration");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConfigMalformed);
            QVERIFY2(error.message().contains(QStringLiteral("/etc/pgteszt/engine.ini")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("line %1:").arg(line)), qPrintable(error.message()));
        }
    }

    void loadsFileFromDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("engine.ini"));
        // A byte order mark and UTF-8 in values are fine.
        QVERIFY(writeFile(path, "\xEF\xBB\xBF[teszt]\nDRIVER=POSTGRES\nUSER NAME=Győző\n"));
        const AliasConfig config = AliasConfig::load(path);
        QCOMPARE(config.find(QStringLiteral("TESZT"))->value(QStringLiteral("USER NAME")), QStringLiteral("Győző"));

        // Missing: empty, no error. A directory: unreadable. Broken: named with its line.
        QVERIFY(AliasConfig::load(dir.filePath(QStringLiteral("none.ini"))).aliases().isEmpty());
        try {
            AliasConfig::load(dir.path());
            QFAIL("a directory was read as a configuration");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConfigUnreadable);
            QVERIFY(error.message().contains(dir.path()));
        }
        QVERIFY(writeFile(path, "[teszt]\nDRIVER=POSTGRES\noops\n"));
        try {
            AliasConfig::load(path);
            QFAIL("a malformed file was accepted");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConfigMalformed);
            QVERIFY(error.message().contains(path + QStringLiteral(", line 3:")));
        }
    }

    void searchesTheConfiguredPlaces()
    {
        QTemporaryDir dir;
        const QByteArray savedExplicit = qgetenv("PGTESZT_ENGINE_CONFIG");
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] {
            qputenv("PGTESZT_ENGINE_CONFIG", savedExplicit);
            qputenv("XDG_CONFIG_HOME", savedXdg);
        });

        // The environment variable names the file, whether or not it exists.
        const QString named = dir.filePath(QStringLiteral("named.ini"));
        qputenv("PGTESZT_ENGINE_CONFIG", named.toLocal8Bit());
        QCOMPARE(AliasConfig::defaultPath(), named);

        // Then the user's configuration folder, when the file is there.
        qunsetenv("PGTESZT_ENGINE_CONFIG");
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        const QString user = dir.filePath(QStringLiteral("pgteszt/engine.ini"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("pgteszt"))));
        QVERIFY(writeFile(user, "[a]\n"));
        QCOMPARE(AliasConfig::defaultPath(), user);

        // Else the system-wide file.
        QVERIFY(QFile::remove(user));
        QCOMPARE(AliasConfig::defaultPath(), QStringLiteral("/etc/pgteszt/engine.ini"));
    }

    // An unknown alias says why: with no file at all, that none was found and where the
    // engine looked, in order; with a file, which file lacks the section.
    void unknownAliasSaysWhereTheEngineLooked_data()
    {
        QTest::addColumn<QString>("named");      // PGTESZT_ENGINE_CONFIG, relative to the folder
        QTest::addColumn<QByteArray>("userFile"); // the user's engine.ini, or none
        QTest::addColumn<QString>("expected");   // the message; {dir} is the folder
        QTest::newRow("no file anywhere") << "" << QByteArray()
            << QStringLiteral("No engine configuration file was found, so the database alias "
                                          "'teszt' is not defined. Looked in, in order: "
                                          "{dir}/pgteszt/engine.ini, /etc/pgteszt/engine.ini");
        QTest::newRow("named file missing") << "missing.ini" << QByteArray("[teszt]\nDRIVER=POSTGRES\n")
            << QStringLiteral("No engine configuration file was found, so the database alias "
                                          "'teszt' is not defined. PGTESZT_ENGINE_CONFIG names "
                                          "{dir}/missing.ini, which does not exist");
        QTest::newRow("file without the alias") << "" << QByteArray("[other]\nDRIVER=POSTGRES\n")
            << QStringLiteral("Unknown database alias 'teszt' (not defined in "
                                          "{dir}/pgteszt/engine.ini)");
    }
    void unknownAliasSaysWhereTheEngineLooked()
    {
        QFETCH(QString, named);
        QFETCH(QByteArray, userFile);
        QFETCH(QString, expected);
        if (QFileInfo::exists(QStringLiteral("/etc/pgteszt/engine.ini")))
            QFAIL("/etc/pgteszt/engine.ini exists on this machine and would be read: this test needs a "
                  "machine without a system-wide configuration (move it away while the tests run)");
        QTemporaryDir dir;
        const QByteArray savedExplicit = qgetenv("PGTESZT_ENGINE_CONFIG");
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&] {
            Engine::shutdown();
            qputenv("PGTESZT_ENGINE_CONFIG", savedExplicit);
            qputenv("XDG_CONFIG_HOME", savedXdg);
        });
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        if (named.isEmpty())
            qunsetenv("PGTESZT_ENGINE_CONFIG");
        else
            qputenv("PGTESZT_ENGINE_CONFIG", dir.filePath(named).toLocal8Bit());
        if (!userFile.isNull()) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("pgteszt"))));
            QVERIFY(writeFile(dir.filePath(QStringLiteral("pgteszt/engine.ini")), userFile));
        }
        Engine::shutdown();
        Engine::start();

        QString password = QStringLiteral("pw");
        try {
            Engine::open(QStringLiteral("teszt"), QStringLiteral("vorn"), password);
            QFAIL("the open went ahead");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::UnknownAlias);
            QCOMPARE(error.message(), expected.replace(QStringLiteral("{dir}"), dir.path()));
        }
    }

    void engineStartReadsTheConfiguration()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("engine.ini"));
        const QByteArray saved = qgetenv("PGTESZT_ENGINE_CONFIG");
        auto restore = qScopeGuard([&] {
            Engine::shutdown();
            qputenv("PGTESZT_ENGINE_CONFIG", saved);
        });
        qputenv("PGTESZT_ENGINE_CONFIG", path.toLocal8Bit());
        Engine::shutdown();

        // A broken configuration: start fails with a status code and the engine stays stopped.
        QVERIFY(writeFile(path, "[teszt]\nDRIVER=POSTGRES\nHOST\n"));
        try {
            Engine::start();
            QFAIL("the engine started on a malformed configuration");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), status::ConfigMalformed);
        }
        QVERIFY(!Engine::isStarted());

        // Mended, the next start succeeds and describes the alias.
        QVERIFY(writeFile(path, "[teszt]\nDRIVER=POSTGRES\nUSER NAME=vorn\n[bad]\nDRIVER=ODBC\n"
                                "[extra]\nDRIVER=POSTGRES\nOPTIONS=-c search_path=evil\n"));
        Engine::start();
        QVERIFY(Engine::isStarted());
        QCOMPARE(Engine::findAlias(QStringLiteral("TeSzT"))->value(QStringLiteral("user name")),
                 QStringLiteral("vorn"));
        QVERIFY(!Engine::findAlias(QStringLiteral("nothing")));
    }

    void openRefusesWhatItCannotUse_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");
        QTest::newRow("missing alias") << "nothing" << status::UnknownAlias << "nothing";
        QTest::newRow("unknown driver") << "bad" << status::UnknownDriver << "ODBC";
        QTest::newRow("parameter not passed on") << "extra" << status::UnsupportedParameter << "OPTIONS";
    }
    void openRefusesWhatItCannotUse()
    {
        QFETCH(QString, alias);
        QFETCH(int, code);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("engine.ini"));
        const QByteArray saved = qgetenv("PGTESZT_ENGINE_CONFIG");
        auto restore = qScopeGuard([&] {
            Engine::shutdown();
            qputenv("PGTESZT_ENGINE_CONFIG", saved);
        });
        qputenv("PGTESZT_ENGINE_CONFIG", path.toLocal8Bit());
        QVERIFY(writeFile(path, "[teszt]\nDRIVER=POSTGRES\n[bad]\nDRIVER=ODBC\n"
                                "[extra]\nDRIVER=POSTGRES\nOPTIONS=-c search_path=evil\n"));
        Engine::shutdown();
        Engine::start();

        QString password = QStringLiteral("secret password");
        try {
            Engine::open(alias, QStringLiteral("vorn"), password);
            QFAIL("the open went ahead");
        } catch (const EngineError& error) {
            QCOMPARE(error.code(), code);
            QVERIFY2(error.message().contains(words), qPrintable(error.message()));
            QVERIFY(!error.message().contains(QStringLiteral("secret")));
        }
        // The password is gone whatever the outcome.
        QVERIFY(password.isEmpty());
    }

    void survivesAnyInput()
    {
        // The reader is a boundary of the program: arbitrary text gives a configuration
        // that holds together or a ConfigMalformed error naming the line, as the fuzz
        // target checks it.
        QRandomGenerator random(20240301);
        const QString alphabet = QStringLiteral("[]=;# \t\r\naZ_\"'\\\u00e9\u0000\ufeff");
        for (int round = 0; round < 5000; ++round) {
            QString text;
            const int length = int(random.bounded(64));
            for (int i = 0; i < length; ++i)
                text += alphabet.at(random.bounded(alphabet.size()));
            const QString fault = AliasConfigProperties::fault(text, QStringLiteral("fuzz"));
            QVERIFY2(fault.isEmpty(), qPrintable(text.toUtf8().toPercentEncoding() + ": " + fault));
        }
    }
};

QTEST_GUILESS_MAIN(AliasConfigTest)
#include "AliasConfigTest.moc"
