// TLS with a verified server: an alias with SSLMODE = verify-full logs in over TCP to a
// server whose certificate a test CA signed for "localhost"; a host name the certificate
// does not name, another CA or a missing root certificate is refused with a readable
// message. The test runs its own cluster (scripts/pgcluster --tcp) with ssl = on.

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
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a program to its end; its output on failure.
bool run(const QString& program, const QStringList& args, QString* output = nullptr, const QString& dir = {})
{
    // Standard error is merged into the output, so what a tool says about its failure reaches the
    // warning below.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    // waitForFinished is false both when the program cannot be started and when 240000 ms (four
    // minutes) pass; in the second case the destructor of `p` kills it. The exit code counts only
    // after a normal exit, as a crashed program has no meaningful one.
    const bool ok = p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (!ok)
        qWarning().noquote() << program << args.join(u' ') << "failed:" << out;
    return ok;
}

// Replaces what the file held; a short write counts as a failure. The file is closed on return, so
// a program started next reads the new text.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A CA, and a server certificate it signs for `subjectAltName`, made with openssl in `dir`
// as <name>-ca.crt, <name>.crt and <name>.key.
bool makeCertificates(const QString& dir, const QString& name, const QString& subjectAltName)
{
    // -nodes leaves the private keys unencrypted: nobody is there to type a passphrase, neither at
    // the signing step nor when the server loads its key.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString openssl = QStringLiteral("openssl");
    // The self-signed CA, the server's key and request, the extension file, then the certificate
    // signed from all three; the && chain stops at the first failure. The file names are relative
    // and resolve in `dir`, the working directory of each openssl run. subjectAltName goes through
    // the extension file given at signing, because x509 -req does not by itself carry over
    // extensions from a request.
    return run(openssl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                            + QStringList{QStringLiteral("-keyout"), name + QStringLiteral("-ca.key"), QStringLiteral("-out"),
                                          name + QStringLiteral("-ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                          QStringLiteral("-subj"), QStringLiteral("/CN=pgteszt test CA ") + name,
                                          QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                          QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
               nullptr, dir)
           && run(openssl, QStringList{QStringLiteral("req")} + ec
                               + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                             name + QStringLiteral(".csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
                  nullptr, dir)
           && writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".ext"),
                        QStringLiteral("subjectAltName=%1\nextendedKeyUsage=serverAuth\n").arg(subjectAltName).toUtf8())
           && run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                            QStringLiteral("-CA"), name + QStringLiteral("-ca.crt"), QStringLiteral("-CAkey"),
                            name + QStringLiteral("-ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                            name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                            name + QStringLiteral(".ext")},
                  nullptr, dir);
}

} // namespace

// One cluster serves all rows: initTestCase makes the certificates and starts it with ssl on, then
// every row rewrites engine.ini, points PGTESZT_ENGINE_CONFIG at it and opens a TDatabase on the
// alias "tls". cleanup closes the default session after each row, so that a row does not go on
// with the connection of the one before.
class TlsTest : public QObject {
    Q_OBJECT

private:
    // Holds the certificates, the cluster, engine.ini and the client's home. Its destructor
    // removes them, after the body of ~TlsTest has stopped the server that works in them.
    QTemporaryDir m_dir;
    QString m_clusterDir;
    std::unique_ptr<TestCluster> m_pg;

    // The alias "tls" for the cluster over TCP with the given settings.
    QString aliasFile(const QString& host, const QString& hostaddr, const QString& rootCert,
                      const QString& more = {})
    {
        QString ini = QStringLiteral("[tls]\nDRIVER = POSTGRES\nHOST = %1\nPORT = %2\nDATABASE = teszt\n"
                                     "USER NAME = vorn\nSSLMODE = verify-full\nSSLROOTCERT = %3\n")
                          .arg(host).arg(m_pg->port()).arg(rootCert);
        if (!hostaddr.isEmpty())
            ini += QStringLiteral("HOSTADDR = %1\n").arg(hostaddr);
        ini += more;
        // The same file each time: a call replaces the alias of the row before. An empty path
        // tells the caller that the write failed.
        const QString path = m_dir.filePath(QStringLiteral("engine.ini"));
        return writeFile(path, ini.toUtf8()) ? path : QString();
    }

    // Runs from cleanupTestCase and again from the destructor; clearing the directory makes the
    // second call do nothing.
    void stopCluster()
    {
        if (!m_clusterDir.isEmpty())
            run(TestCluster::pgclusterScript(), {QStringLiteral("stop"), m_clusterDir});
        m_clusterDir.clear();
    }

public:
    // Also when a test function fails half-way.
    ~TlsTest() override { stopCluster(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString certs = m_dir.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(certs));
        QVERIFY(makeCertificates(certs, QStringLiteral("server"), QStringLiteral("DNS:localhost")));
        QVERIFY(makeCertificates(certs, QStringLiteral("other"), QStringLiteral("DNS:localhost")));

        // The server reads its key and certificate as its own user (postgres when we are
        // root); it refuses a key others may read.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711) == 0);
        // 0711 lets another user pass through to a path it knows without listing the directory;
        // QTemporaryDir creates its own with access for the owner alone.
        QVERIFY(::chmod(QFile::encodeName(certs).constData(), 0711) == 0);
        const QByteArray key = QFile::encodeName(certs + QStringLiteral("/server.key"));
        QVERIFY(::chmod(key.constData(), 0600) == 0);
        QVERIFY(::chmod(QFile::encodeName(certs + QStringLiteral("/server.crt")).constData(), 0644) == 0);
        // Only root can give a file to another user; without root the key already belongs to the
        // user running the test.
        if (::getuid() == 0) {
            const passwd* postgres = ::getpwnam("postgres");
            QVERIFY2(postgres, "no system user postgres");
            QVERIFY(::chown(key.constData(), postgres->pw_uid, postgres->pw_gid) == 0);
        }

        // Set before the start, so that a cluster whose start fails half-way is still stopped by
        // the destructor.
        m_clusterDir = m_dir.filePath(QStringLiteral("cluster"));
        QVERIFY(run(TestCluster::pgclusterScript(), {QStringLiteral("start"), m_clusterDir, QStringLiteral("--tcp")}));
        qputenv("PGTESZT_TEST_CLUSTER", QFile::encodeName(m_clusterDir));
        m_pg = std::make_unique<TestCluster>();
        QVERIFY2(m_pg->isValid(), qPrintable(m_pg->error()));
        // ALTER SYSTEM only stores the settings; the running server takes them up with the restart
        // below. Both paths go in through one arg call, so a % in the first is not taken for a
        // placeholder.
        QVERIFY(m_pg->execAdmin(QStringLiteral("ALTER SYSTEM SET ssl = on;\n"
                                               "ALTER SYSTEM SET ssl_cert_file = %1;\n"
                                               "ALTER SYSTEM SET ssl_key_file = %2;\n")
                                    .arg(TestCluster::literal(certs + QStringLiteral("/server.crt")),
                                         TestCluster::literal(certs + QStringLiteral("/server.key")))));
        QVERIFY(m_pg->restartServer());
        QCOMPARE(m_pg->value(QStringLiteral("SHOW ssl")), QStringLiteral("on"));
        LoginPrompt::install(&TLoginDialog::Execute);
    }

    void cleanupTestCase()
    {
        // The order matters: the session's connections are closed while the server still runs, and
        // the script stops it last.
        TSession::Default().Close();
        m_pg.reset();
        stopCluster();
    }

    void cleanup() { TSession::Default().Close(); }

    void verifiedLogin_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("hostaddr");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("refusal");   // empty: the login works
        QTest::newRow("localhost, the server's CA") << "localhost" << "" << "server-ca.crt" << "";
        QTest::newRow("localhost at 127.0.0.1") << "localhost" << "127.0.0.1" << "server-ca.crt" << "";
        // The certificate holds just the DNS name localhost, not the address behind it, so the
        // same server is refused under 127.0.0.1.
        QTest::newRow("127.0.0.1, not in the certificate")
            << "127.0.0.1" << "" << "server-ca.crt"
            << "does not match host name \"127.0.0.1\"";
        QTest::newRow("a name the certificate does not hold")
            << "db.example.org" << "127.0.0.1" << "server-ca.crt"
            << "server certificate for \"localhost\" does not match host name \"db.example.org\"";
        // The other CA signed a certificate for localhost too, but the server does not use that
        // one. The name matches here, so it is the chain alone that fails.
        QTest::newRow("another CA") << "localhost" << "" << "other-ca.crt" << "certificate verify failed";
        // libpq refuses verify-full when the root file is not there, rather than going on
        // unverified.
        QTest::newRow("no root certificate") << "localhost" << "" << "missing.crt" << "root certificate file";
    }
    void verifiedLogin()
    {
        QFETCH(QString, host);
        QFETCH(QString, hostaddr);
        QFETCH(QString, rootCert);
        QFETCH(QString, refusal);
        const QString ini = aliasFile(host, hostaddr, m_dir.filePath(QStringLiteral("certs/") + rootCert));
        QVERIFY(!ini.isEmpty());
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(ini));

        TDatabase db;
        db.setObjectName(QStringLiteral("Tls_database"));
        db.SetAliasName(QStringLiteral("tls"));
        db.SetDatabaseName(QStringLiteral("tls"));
        LoginTyper typer(QStringLiteral("vorn"), m_pg->password());
        if (!refusal.isEmpty()) {
            try {
                db.Open();
                QFAIL("the login succeeded");
            } catch (const EDBEngineError& e) {
                QVERIFY2(e.Message().contains(refusal), qPrintable(e.Message()));
                // The message is meant to be read by a user, so it must not carry the password
                // just typed.
                QVERIFY(!e.Message().contains(m_pg->password()));
            }
            // The prompt is answered even when the server is then refused, and the failed
            // connection leaves the database closed.
            QVERIFY(typer.answered());
            QVERIFY(!db.Connected());
            return;
        }
        db.Open();
        QVERIFY(typer.answered());
        TQuery query;
        query.SetDatabaseName(QStringLiteral("tls"));
        // pg_stat_ssl has a row for each server process; pg_backend_pid() picks this connection's
        // own. The cast to text gives "true", where the boolean itself would print as "t".
        query.SetSQL({QStringLiteral("SELECT ssl::text AS ssl, current_user AS u FROM pg_stat_ssl"
                                     " WHERE pid = pg_backend_pid()")});
        query.Open();
        QCOMPARE(query.FieldByName(QStringLiteral("ssl"))->AsString(), QStringLiteral("true"));
        QCOMPARE(query.FieldByName(QStringLiteral("u"))->AsString(), QStringLiteral("vorn"));
    }
    // A client certificate logs in only when the alias names it: one in ~/.postgresql or
    // named by PGSSLCERT and PGSSLKEY (which libpq alone would send, psql shows) is not
    // sent, and the server, which wants one, refuses the empty password.
    void clientCertificateOnlyFromTheAlias_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("aliasLines");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("in ~/.postgresql") << QStringList{"HOME=%DIR%"} << QString() << false;
        QTest::newRow("PGSSLCERT and PGSSLKEY")
            << QStringList{"PGSSLCERT=%DIR%/.postgresql/postgresql.crt", "PGSSLKEY=%DIR%/.postgresql/postgresql.key"}
            << QString() << false;
        QTest::newRow("named by the alias")
            << QStringList{} << "SSLCERT = %DIR%/.postgresql/postgresql.crt\nSSLKEY = %DIR%/.postgresql/postgresql.key\n"
            << true;
    }
    // For the two rows without alias lines psql first proves that libpq alone logs in with the
    // certificate; then the alias is opened under the same variables. Without the first half a
    // refusal could just mean a broken certificate.
    void clientCertificateOnlyFromTheAlias()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, aliasLines);
        QFETCH(bool, loggedIn);
        const QString user = QStringLiteral("pgteszt_certified");
        const QString certs = m_dir.filePath(QStringLiteral("certs"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        // Done by the first row that runs; later ones find the certificate. Doing it again would
        // put the pg_hba.conf line in twice.
        if (!QFileInfo::exists(home + QStringLiteral("/.postgresql/postgresql.crt"))) {
            // A certificate for the user from the server's CA, which the server now asks of it.
            QVERIFY(QDir().mkpath(home + QStringLiteral("/.postgresql")));
            const QString key = home + QStringLiteral("/.postgresql/postgresql.key");
            // The cert method compares the certificate's common name with the role that logs in,
            // so the CN is the user name.
            QVERIFY(run(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                         key, QStringLiteral("-out"), QStringLiteral("client.csr"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + user},
                        nullptr, certs));
            QVERIFY(run(QStringLiteral("openssl"),
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("client.csr"),
                         QStringLiteral("-CA"), QStringLiteral("server-ca.crt"), QStringLiteral("-CAkey"),
                         QStringLiteral("server-ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                         home + QStringLiteral("/.postgresql/postgresql.crt"), QStringLiteral("-days"), QStringLiteral("2")},
                        nullptr, certs));
            // libpq refuses a private key of the user's own that group or others may read.
            QVERIFY(::chmod(QFile::encodeName(key).constData(), 0600) == 0);
            // The server uses the first line of pg_hba.conf that matches, so the new one goes on
            // top of the old content. resize(0) also takes the position back from the end to the
            // start, where the write begins.
            QFile hba(m_pg->dataDir() + QStringLiteral("/pg_hba.conf"));
            QVERIFY(hba.open(QIODevice::ReadWrite));
            const QByteArray rest = hba.readAll();
            QVERIFY(hba.resize(0));
            hba.write("hostssl teszt " + user.toUtf8() + " all cert\n" + rest);
            hba.close();
            // ssl_ca_file makes the server ask clients for a certificate and check it against this
            // CA. The reload brings in both this and the new pg_hba.conf line, with no restart.
            QVERIFY(m_pg->execAdmin(QStringLiteral("DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN;"
                                                   " ALTER SYSTEM SET ssl_ca_file = %2; SELECT pg_reload_conf()")
                                        .arg(user, TestCluster::literal(certs + QStringLiteral("/server-ca.crt")))));
        }
        auto expand = [&](QString text) { return text.replace(QLatin1String("%DIR%"), home); };

        // libpq alone follows the variables or the home folder: psql logs in with them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Drops settings such as PGPASSWORD that could decide the login instead of the
        // certificate. keys() returns a separate list, so removing inside the loop does not
        // disturb it.
        for (const QString& key : env.keys())
            if (key.startsWith(QLatin1String("PG")))
                env.remove(key);
        // This folder has no .postgresql, which lies in its subfolder home. So in the PGSSLCERT
        // row the certificate can come from the variables alone; the ~/.postgresql row replaces
        // HOME in the loop below.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        for (const QString& variable : std::as_const(variables))
            env.insert(variable.section(u'=', 0, 0), expand(variable.section(u'=', 1)));
        // Skipped for the alias row: it sets no variables, so psql would have no certificate to
        // send.
        if (aliasLines.isEmpty()) {
            QProcess psql;
            psql.setProcessEnvironment(env);
            psql.setProcessChannelMode(QProcess::MergedChannels);
            psql.start(TestCluster::psqlProgram(),
                       {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-At"), QStringLiteral("-c"), QStringLiteral("SELECT 1"),
                        QStringLiteral("host=localhost port=%1 dbname=teszt user=%2 sslmode=verify-full sslrootcert=%3")
                            .arg(m_pg->port()).arg(user, certs + QStringLiteral("/server-ca.crt"))});
            QVERIFY(psql.waitForFinished(60000));
            QVERIFY2(psql.exitCode() == 0, psql.readAll().constData());
        }

        const QString ini = aliasFile(QStringLiteral("localhost"), {}, certs + QStringLiteral("/server-ca.crt"),
                                      expand(aliasLines));
        QVERIFY(!ini.isEmpty());
        qputenv("PGTESZT_ENGINE_CONFIG", QFile::encodeName(ini));
        const QByteArray oldHome = qgetenv("HOME");
        // TDatabase runs in this process, so here the process's own environment has to change,
        // which the guard below undoes.
        for (const QString& variable : std::as_const(variables))
            qputenv(qPrintable(variable.section(u'=', 0, 0)), expand(variable.section(u'=', 1)).toUtf8());
        // Runs on every way out, the return of a failed QVERIFY included, so the next row starts
        // without these variables.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qunsetenv("PGSSLCERT");
            qunsetenv("PGSSLKEY");
        });
        TDatabase db;
        db.setObjectName(QStringLiteral("Tls_database"));
        db.SetAliasName(QStringLiteral("tls"));
        db.SetDatabaseName(QStringLiteral("tls"));
        // The password stays empty, so only a client certificate can let this user in.
        LoginTyper typer(user, QString());
        try {
            db.Open();
            QVERIFY2(loggedIn, "the login succeeded");
        } catch (const EDBEngineError& e) {
            QVERIFY2(!loggedIn, qPrintable(e.Message()));
        }
        QVERIFY(typer.answered());
        QCOMPARE(db.Connected(), loggedIn);
    }
};

QTEST_MAIN(TlsTest)
#include "TlsTest.moc"
