/*
 * Finds, reads and parses the engine's alias file. searchPaths() lists the candidates,
 * defaultPath() picks one, load() reads it within a size limit and hands the text to parse(),
 * which builds the list that find() searches. Parsing is strict: the first bad line throws an
 * EngineError with its line number, so no partly read configuration is returned. Names keep their
 * spelling but are compared without regard to case, both for duplicates and in lookups.
 */
#include "AliasConfig.h"

#include "EngineError.h"
#include "Status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

namespace engine {

namespace {

// A configuration is a few lines; anything much larger is not one.
constexpr qint64 maxConfigBytes = 1024 * 1024;

// Does not return, so parse() can go on after a failed check as if the condition held.
[[noreturn]] void malformed(const QString& origin, qsizetype line, const QString& what)
{
    throw EngineError(status::ConfigMalformed,
                      QStringLiteral("Syntax error in the engine configuration %1, line %2: %3")
                          .arg(origin)
                          .arg(line)
                          .arg(what));
}

// A key that two names share whenever QString::compare(..., Qt::CaseInsensitive) finds
// them equal (the same per-character case folding), for looking names up by hash.
QString foldedKey(QStringView name)
{
    QString key = name.toString();
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // A character outside the basic plane is two units that must be folded together; folding
        // each half alone would leave it unchanged, and names differing only in such a letter's
        // case would get different keys.
        if (c.isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, key.at(i + 1)));
            key[i] = QChar::highSurrogate(folded);
            key[++i] = QChar::lowSurrogate(folded);
        } else {
            key[i] = c.toCaseFolded();
        }
    }
    return key;
}

// Names seen so far, found in constant time: a linear search per line made a large file
// (the 1 MiB allowed, many sections or keys) take minutes to read.
class SeenNames {
public:
    bool contains(const QString& name) const
    {
        const QString key = foldedKey(name);
        // Entries with equal keys are adjacent in a QMultiHash, so the walk ends at the first
        // other key. The comparison of the full names has the last word; the key only narrows the
        // search.
        for (auto it = m_names.constFind(key); it != m_names.cend() && it.key() == key; ++it)
            if (it.value().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    void insert(const QString& name) { m_names.insert(foldedKey(name), name); }
    void clear() { m_names.clear(); }

private:
    QMultiHash<QString, QString> m_names;
};

} // namespace

// Reads the environment on each call, so a changed variable takes effect at the next one.
QStringList AliasConfig::searchPaths()
{
    // An explicitly named file is the configuration, whether or not it exists.
    const QString explicitPath = qEnvironmentVariable("PGTESZT_ENGINE_CONFIG");
    if (!explicitPath.isEmpty())
        return {explicitPath};

    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the result does not depend on
    // the working directory.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return {configHome + QStringLiteral("/pgteszt/engine.ini"), QStringLiteral("/etc/pgteszt/engine.ini")};
}

QString AliasConfig::defaultPath()
{
    const QStringList candidates = searchPaths();
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // With an explicit path the list has one entry, so that path comes back even when the file is
    // missing.
    return candidates.constLast();
}

QString AliasConfig::noFileMessage(const QString& aliasName)
{
    const QString lead = QStringLiteral("No engine configuration file was found, so the database alias "
                                        "'%1' is not defined. ").arg(aliasName);
    // The same emptiness test as in searchPaths(), so the list holds just the named file here and
    // constFirst() is that file.
    if (!qEnvironmentVariableIsEmpty("PGTESZT_ENGINE_CONFIG"))
        return lead + QStringLiteral("PGTESZT_ENGINE_CONFIG names %1, which does not exist")
                          .arg(searchPaths().constFirst());
    return lead + QStringLiteral("Looked in, in order: %1").arg(searchPaths().join(QStringLiteral(", ")));
}

AliasConfig AliasConfig::load(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists())
        return {};
    QFile file(path);
    // A directory passes the existence check above, so it is refused here with a message of its
    // own.
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        throw EngineError(status::ConfigUnreadable,
                          QStringLiteral("The engine configuration %1 cannot be read: %2")
                              .arg(path, info.isDir() ? QStringLiteral("it is a directory")
                                                      : file.errorString()));
    }
    // Asking for one byte more than allowed tells a file of exactly 1048576 bytes, which is
    // accepted, from a larger one, without reading the rest.
    const QByteArray bytes = file.read(maxConfigBytes + 1);
    if (bytes.size() > maxConfigBytes) {
        throw EngineError(status::ConfigMalformed,
                          QStringLiteral("The engine configuration %1 is too large").arg(path));
    }
    return parse(QString::fromUtf8(bytes), path);
}

AliasConfig AliasConfig::parse(QStringView text, const QString& origin)
{
    AliasConfig config;
    // The section being filled, null until the first header.
    Alias* current = nullptr;
    SeenNames aliasNames;
    SeenNames currentKeys;

    // A byte order mark would otherwise stand before the first '[' and hide the header.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);

    qsizetype lineNumber = 0;
    qsizetype pos = 0;
    // With "<=" the empty piece after a final newline is visited too and skipped as blank; pos
    // then passes the size and the loop ends.
    while (pos <= text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        if (end < 0)
            end = text.size();
        // Trimming also drops the '\r' of Windows line ends.
        const QStringView line = text.mid(pos, end - pos).trimmed();
        ++lineNumber;
        pos = end + 1;

        // Only whole lines are comments: in "PORT = 5432 ; main" the value is "5432 ; main".
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;

        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                malformed(origin, lineNumber, QStringLiteral("a section header must end with ']'"));
            const QString name = line.mid(1, line.size() - 2).trimmed().toString();
            if (name.isEmpty())
                malformed(origin, lineNumber, QStringLiteral("empty alias name"));
            if (name.contains(u'[') || name.contains(u']'))
                malformed(origin, lineNumber, QStringLiteral("an alias name cannot contain '[' or ']'"));
            if (aliasNames.contains(name))
                malformed(origin, lineNumber, QStringLiteral("the alias '%1' is defined twice").arg(name));
            aliasNames.insert(name);
            // Parameter names need to be unique only within their section.
            currentKeys.clear();
            Alias alias;
            alias.name = name;
            config.m_aliases.append(alias);
            // Points into the list, where the next append may move the elements; it is set anew
            // after each append.
            current = &config.m_aliases.last();
            continue;
        }

        // The first '=' separates, so a value may contain more: "A = b=c" gives "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            malformed(origin, lineNumber, QStringLiteral("expected '[alias]' or 'NAME = value'"));
        const QString key = line.left(eq).trimmed().toString();
        QString value = line.mid(eq + 1).trimmed().toString();
        // An empty value must not be null: the DRIVER check below takes null to mean not given
        // yet, so "DRIVER =" followed by a second DRIVER is still caught.
        if (value.isNull())
            value = QStringLiteral("");
        if (key.isEmpty())
            malformed(origin, lineNumber, QStringLiteral("a parameter needs a name before '='"));
        if (!current)
            malformed(origin, lineNumber, QStringLiteral("parameter '%1' outside of an [alias] section").arg(key));
        // DRIVER goes to its own member and never enters params or currentKeys, hence its separate
        // duplicate check.
        if (key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0) {
            if (!current->driver.isNull())
                malformed(origin, lineNumber, QStringLiteral("DRIVER is given twice"));
            current->driver = value;
            continue;
        }
        if (currentKeys.contains(key))
            malformed(origin, lineNumber, QStringLiteral("parameter '%1' is given twice").arg(key));
        currentKeys.insert(key);
        current->params.append({key, value});
    }
    return config;
}

std::optional<Alias> AliasConfig::find(const QString& name) const
{
    // Names are unique by the same comparison, so at most one alias can match. The caller gets a
    // copy.
    for (const Alias& alias : m_aliases) {
        if (alias.name.compare(name, Qt::CaseInsensitive) == 0)
            return alias;
    }
    return std::nullopt;
}

} // namespace engine
