// The password typed into the real program's login leaves no trace: not in its output with
// every logging category on, not in its environment or command line, and not in its
// memory once the login is done (a core image taken with gcore, searched for the password
// and for any long piece of it, as UTF-8 and as UTF-16). The one copy left is libpq's own:
// its SCRAM login state keeps the password for the life of each link, out of reach of
// its API; the test recognises exactly that copy (isLibpqScramCopy) and nothing else. So the
// program must write no core file while it runs: its core-file limit is checked too.

#include "tests/support/AddressSanitizer.h"
#include "tests/support/DesktopDriver.h"
#include "tests/support/TestCluster.h"
#include "tests/support/TestTime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <elf.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>

namespace {

// A piece of the secret found in some bytes.
struct Finding {
    QString encoding;
    qsizetype firstChar = 0;   // the piece is secret[firstChar, firstChar + length)
    qsizetype length = 0;
    qsizetype offset = 0;      // where it starts in the bytes
};

// Every run of at least `minChars` characters of `secret` in `bytes`, as UTF-8 and as
// UTF-16 (QString's own encoding), each run reported once at its longest.
QList<Finding> findPieces(const QByteArray& bytes, const QString& secret, qsizetype minChars)
{
    QList<Finding> found;
    const struct {
        const char* name;
        QByteArray encoded;
        qsizetype width;   // bytes per character: the secret is ASCII
    } encodings[] = {
        {"UTF-8", secret.toUtf8(), 1},
        {"UTF-16", QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2), 2},
    };
    for (const auto& e : encodings) {
        QList<Finding> runs;
        for (qsizetype first = 0; first + minChars <= secret.size(); ++first) {
            const QByteArray needle = e.encoded.mid(first * e.width, minChars * e.width);
            const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
            for (auto it = bytes.begin();;) {
                it = std::search(it, bytes.end(), searcher);
                if (it == bytes.end())
                    break;
                const qsizetype offset = it - bytes.begin();
                // A run that started earlier in the secret has already been reported.
                const bool known = std::any_of(runs.cbegin(), runs.cend(), [&](const Finding& f) {
                    return offset > f.offset && offset < f.offset + f.length * e.width;
                });
                if (!known) {
                    qsizetype length = minChars;
                    while (first + length < secret.size() && offset + (length + 1) * e.width <= bytes.size()
                           && bytes.mid(offset + length * e.width, e.width) == e.encoded.mid((first + length) * e.width, e.width))
                        ++length;
                    runs.append({QString::fromLatin1(e.name), first, length, offset});
                }
                ++it;
            }
        }
        found += runs;
    }
    return found;
}

// The loaded segments of an ELF core image: which memory each part of the file holds.
struct Segment {
    quint64 address;
    qsizetype offset;
    qsizetype size;
};

QList<Segment> segmentsOf(const QByteArray& core)
{
    QList<Segment> segments;
    if (core.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return segments;
    Elf64_Ehdr header;
    memcpy(&header, core.constData(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr p;
        const qsizetype at = qsizetype(header.e_phoff) + qsizetype(i) * header.e_phentsize;
        if (at + qsizetype(sizeof p) > core.size())
            break;
        memcpy(&p, core.constData() + at, sizeof p);
        if (p.p_type == PT_LOAD && p.p_filesz > 0 && qsizetype(p.p_offset + p.p_filesz) <= core.size())
            segments.append({p.p_vaddr, qsizetype(p.p_offset), qsizetype(p.p_filesz)});
    }
    return segments;
}

quint64 addressAt(const QList<Segment>& segments, qsizetype offset)
{
    for (const Segment& s : segments)
        if (offset >= s.offset && offset < s.offset + s.size)
            return s.address + quint64(offset - s.offset);
    return 0;
}

qsizetype offsetOf(const QList<Segment>& segments, quint64 address)
{
    for (const Segment& s : segments)
        if (address >= s.address && address < s.address + quint64(s.size))
            return s.offset + qsizetype(address - s.address);
    return -1;
}

// Whether the whole password at `offset` is the copy libpq keeps in the state of a SCRAM
// login (fe_scram_state: a pointer to the password, then one to the mechanism's name,
// "SCRAM-SHA-256..."). libpq keeps that copy for the life of the link and offers no way
// to reach it: the one holder outside this program's own code.
bool isLibpqScramCopy(const QByteArray& core, const QList<Segment>& segments, qsizetype offset)
{
    const quint64 address = addressAt(segments, offset);
    if (!address)
        return false;
    const QByteArray pointer(reinterpret_cast<const char*>(&address), sizeof address);
    for (qsizetype at = core.indexOf(pointer); at >= 0; at = core.indexOf(pointer, at + 1)) {
        if (at % 8 != 0 || at + 16 > core.size())
            continue;
        quint64 mechanism = 0;
        memcpy(&mechanism, core.constData() + at + 8, sizeof mechanism);
        const qsizetype name = offsetOf(segments, mechanism);
        if (name >= 0 && core.mid(name, 13) == "SCRAM-SHA-256")
            return true;
    }
    return false;
}

// The line of /proc/PID/maps that holds an address.
QString mappingOf(const QString& maps, quint64 address)
{
    for (const QString& line : maps.split(u'\n')) {
        const QStringList range = line.section(u' ', 0, 0).split(u'-');
        if (range.size() != 2)
            continue;
        if (address >= range[0].toULongLong(nullptr, 16) && address < range[1].toULongLong(nullptr, 16))
            return line.simplified();
    }
    return QStringLiteral("(no mapping)");
}

// The memory of a running process: a core image taken with gcore, or, where gdb may not
// attach (no ptrace rights beyond the parent's), its writable mappings read from
// /proc/PID/mem by this process, which started it.
struct MemoryImage {
    QByteArray bytes;
    QList<Segment> segments;
    QString source;
};

bool imageFromProc(const QString& pid, MemoryImage* image, QString* error)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QFile mem(QStringLiteral("/proc/%1/mem").arg(pid));
    if (!maps.open(QIODevice::ReadOnly) || !mem.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = mem.errorString();
        return false;
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || fields[1].size() < 2 || fields[1][0] != 'r' || fields[1][1] != 'w')
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 from = range.value(0).toULongLong(nullptr, 16);
        const quint64 to = range.value(1).toULongLong(nullptr, 16);
        if (to <= from || !mem.seek(qint64(from)))
            continue;
        const QByteArray part = mem.read(qint64(to - from));
        if (part.isEmpty())
            continue;
        image->segments.append({from, image->bytes.size(), part.size()});
        image->bytes += part;
    }
    image->source = QStringLiteral("/proc/%1/mem").arg(pid);
    return !image->bytes.isEmpty();
}

bool takeImage(const QString& pid, const QString& dir, MemoryImage* image, QString* error)
{
    QProcess gcore;
    gcore.setProcessChannelMode(QProcess::MergedChannels);
    gcore.start(QStringLiteral("gcore"), {QStringLiteral("-o"), dir + QStringLiteral("/core"), pid});
    const bool finished = gcore.waitForFinished(TestTime::limit(120000));
    const QString corePath = dir + QStringLiteral("/core.") + pid;
    QFile file(corePath);
    if (finished && gcore.exitCode() == 0 && file.open(QIODevice::ReadOnly)) {
        image->bytes = file.readAll();
        image->segments = segmentsOf(image->bytes);
        image->source = QStringLiteral("gcore");
        file.close();
        QFile::remove(corePath);
        return true;
    }
    QFile::remove(corePath);
    const QString why = QString::fromLocal8Bit(gcore.readAll()).trimmed();
    if (!why.contains(QLatin1String("ptrace")) && !why.contains(QLatin1String("not permitted"))) {
        *error = QStringLiteral("gcore failed: ") + why;
        return false;
    }
    qInfo().noquote() << "gcore may not attach here (" + why.section(u'\n', 0, 0) + "); reading /proc/PID/mem instead";
    return imageFromProc(pid, image, error);
}

// As long as the login dialog takes (31 characters) and of letters, digits and signs that
// xdotool types on any keyboard map.
QString randomPassword()
{
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,:;!?@%+=");
    QString password;
    for (int i = 0; i < 31; ++i)
        password += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
    return password;
}

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT

private:
    TestCluster pg;
    QTemporaryDir m_dir;
    const QString m_user = QStringLiteral("pgteszt_secret");
    const QString m_password = randomPassword();
    QString m_engineConfig;
    QProcess m_program;

    // What a search found, readable: encoding, which characters, where in the process.
    static QString describe(const QList<Finding>& found, const QList<Segment>& segments = {},
                            const QString& maps = {})
    {
        QStringList lines;
        for (const Finding& f : found) {
            QString line = QStringLiteral("%1 characters %2..%3 of the password at offset %4")
                               .arg(f.encoding).arg(f.firstChar).arg(f.firstChar + f.length - 1).arg(f.offset);
            if (!segments.isEmpty()) {
                const quint64 address = addressAt(segments, f.offset);
                line += QStringLiteral(", address 0x%1 in %2").arg(address, 0, 16).arg(mappingOf(maps, address));
            }
            lines << line;
        }
        return lines.join(u'\n');
    }

    // The login of an earlier run, with its grants.
    bool dropRole()
    {
        return pg.execAdmin(QStringLiteral("DO $$BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN"
                                           " DROP OWNED BY %1; DROP ROLE %1; END IF; END$$").arg(m_user));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));
        QVERIFY(m_dir.isValid());
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gcore")).isEmpty(), "gcore not found (package gdb)");
        QVERIFY(pg.resetTable());

        // A login of its own, with a long random password, that may use the table.
        QVERIFY(dropRole());
        QVERIFY(pg.execAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2;"
                                            " GRANT SELECT, INSERT, UPDATE, DELETE ON teszt TO %1")
                                 .arg(m_user, TestCluster::literal(m_password))));

        QFile in(pg.engineConfig());
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString ini = QString::fromUtf8(in.readAll());
        ini.replace(QRegularExpression(QStringLiteral("(?m)^USER NAME = .*$")), QStringLiteral("USER NAME = ") + m_user);
        m_engineConfig = m_dir.filePath(QStringLiteral("engine.ini"));
        QFile out(m_engineConfig);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ini.toUtf8());
    }

    void cleanupTestCase()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(TestTime::limit(5000));
        }
        dropRole();
    }

    void passwordLeavesNoTrace()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=true"));
        env.insert(QStringLiteral("PGTESZT_ENGINE_CONFIG"), m_engineConfig);
        m_program.setProcessEnvironment(env);
        m_program.setProgram(QStringLiteral(PGTESZT_EXECUTABLE));
        // The program starts allowed to write a core file as large as the system lets it,
        // so that the limit it then sets itself shows.
        rlimit core{};
        QVERIFY(getrlimit(RLIMIT_CORE, &core) == 0);
        const bool coreAllowed = core.rlim_max != 0;
        m_program.setChildProcessModifier([] {
            rlimit limit{};
            if (getrlimit(RLIMIT_CORE, &limit) == 0) {
                limit.rlim_cur = limit.rlim_max;
                setrlimit(RLIMIT_CORE, &limit);
            }
        });
        m_program.start();
        QVERIFY2(m_program.waitForStarted(), qPrintable(m_program.errorString()));
        const QString pid = QString::number(m_program.processId());

        // The login typed as a person would; the password reaches xdotool on its input.
        // The program's own messages and Qt's failures, without the rest of Qt's trace.
        const auto programSaid = [this] {
            QStringList own;
            for (const QString& line : QString::fromLocal8Bit(m_program.readAllStandardError()).split(u'\n'))
                if (!line.startsWith(QLatin1String("qt.")) || line.contains(QLatin1String("ould not")))
                    own << line;
            return own.join(u'\n').right(3000);
        };
        const unsigned long login = waitForWindow(QStringLiteral("Database Login"));
        if (!login) {
            QFAIL(qPrintable(QStringLiteral("no login dialog; the program %1; it said:\n%2")
                                 .arg(m_program.state() == QProcess::NotRunning
                                          ? QStringLiteral("ended with exit code %1").arg(m_program.exitCode())
                                          : QStringLiteral("still runs"),
                                      programSaid())));
        }
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(login)}, {}, &ok);
        QVERIFY(ok);
        // The window's connection presets "vorn": the user name goes over it, then the
        // password.
        xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("ctrl+a")}, {}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), m_user}, {}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("Tab")}, {}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--file"),
                 QStringLiteral("-")}, m_password.toUtf8(), &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")}, {}, &ok);
        QVERIFY(ok);
        if (!waitForWindow(QStringLiteral("Postgres teszt")))
            QFAIL(qPrintable(QStringLiteral("the main window did not open; the program said:\n") + programSaid()));
        QTRY_COMPARE_WITH_TIMEOUT(pg.value(QStringLiteral("SELECT count(*) > 0 FROM pg_stat_activity WHERE usename = '%1'").arg(m_user)),
                     QStringLiteral("t"), TestTime::limit(20000));

        // No core file while the password is in libpq's memory.
        if (coreAllowed) {
            QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
            QVERIFY(limits.open(QIODevice::ReadOnly));
            const QString line = QString::fromLatin1(limits.readAll()).split(u'\n').filter(QStringLiteral("Max core file size")).value(0);
            QVERIFY2(line.simplified().split(u' ').value(4) == QLatin1String("0"), qPrintable(line));
        } else {
            qInfo("The hard limit of core files is 0 here: the program's own limit cannot show");
        }

        // Environment and command line.
        for (const char* name : {"environ", "cmdline"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(name)));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
            const QList<Finding> found = findPieces(file.readAll(), m_password, 8);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("/proc/PID/%1:\n").arg(QLatin1String(name)) + describe(found)));
        }

        // Memory, after the login. (Not with AddressSanitizer: its shadow memory would make
        // the core image terabytes large; the plain build's run covers it.)
#ifndef PGTESZT_ADDRESS_SANITIZER
        {
            QFile mapsFile(QStringLiteral("/proc/%1/maps").arg(pid));
            QVERIFY(mapsFile.open(QIODevice::ReadOnly));
            const QString maps = QString::fromLatin1(mapsFile.readAll());
            MemoryImage image;
            QString error;
            QVERIFY2(takeImage(pid, m_dir.path(), &image, &error), qPrintable(error));
            QVERIFY(image.bytes.size() > 1024 * 1024);
            // Any ten characters in a row: by chance no more likely than one in 10^9 here.
            QList<Finding> inMemory = findPieces(image.bytes, m_password, 10);
            // Tolerated: libpq's own copy in the SCRAM state of each of the connection's two
            // links, whole and in UTF-8 (see isLibpqScramCopy). Anything else fails.
            QList<Finding> libpq;
            for (qsizetype i = inMemory.size() - 1; i >= 0; --i) {
                const Finding& f = inMemory.at(i);
                if (f.encoding == QLatin1String("UTF-8") && f.firstChar == 0 && f.length == m_password.size()
                    && image.bytes.at(f.offset + f.length) == '\0'
                    && isLibpqScramCopy(image.bytes, image.segments, f.offset))
                    libpq.append(inMemory.takeAt(i));
            }
            if (!libpq.isEmpty())
                qInfo().noquote() << "libpq keeps the password in the SCRAM state of its links:\n"
                                         + describe(libpq, image.segments, maps);
            QVERIFY2(libpq.size() <= 2, qPrintable(describe(libpq, image.segments, maps)));
            QVERIFY2(inMemory.isEmpty(), qPrintable(QStringLiteral("In the memory of the program (%1, %2 MiB):\n")
                                                        .arg(image.source).arg(image.bytes.size() >> 20)
                                                    + describe(inMemory, image.segments, maps)));
        }
#endif

        // The output of the whole run, with every logging category on.
        // The end of the session (SIGTERM) ends the program cleanly.
        m_program.terminate();
        QVERIFY(m_program.waitForFinished(TestTime::limit(30000)));
        QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program.exitCode(), 0);
        const QByteArray output = m_program.readAllStandardError() + m_program.readAllStandardOutput();
        QVERIFY2(output.contains("pgteszt.engine"), "the engine's trace was not on");
        const QList<Finding> inOutput = findPieces(output, m_password, 8);
        QVERIFY2(inOutput.isEmpty(), qPrintable(QStringLiteral("In the output:\n") + describe(inOutput)));
        // Nor key by key: Qt's trace of key events names their text.
        for (const QChar c : m_password) {
            const QByteArray keyText = "text=\"" + QString(c).toUtf8() + '"';
            QVERIFY2(!output.contains(keyText), keyText.constData());
        }
    }
};

QTEST_GUILESS_MAIN(SecretsTest)
#include "SecretsTest.moc"
