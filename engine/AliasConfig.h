#pragma once

#include "Alias.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace engine {

// The engine's alias configuration: a small INI file, one section per alias.
//   [teszt]
//   DRIVER = POSTGRES
//   HOST = /run/postgresql
//   USER NAME = vorn
// Blank lines and lines starting with ';' or '#' are ignored. Section names are compared
// without regard to case. Any other line is a syntax error naming the file and line.
class AliasConfig {
public:
    // PGTESZT_ENGINE_CONFIG, else $XDG_CONFIG_HOME/pgteszt/engine.ini
    // (~/.config/pgteszt/engine.ini), else /etc/pgteszt/engine.ini: the first that exists,
    // or the last candidate when none does.
    static QString defaultPath();
    // The places defaultPath() looks in, in order: the file PGTESZT_ENGINE_CONFIG names
    // alone when it is set.
    static QStringList searchPaths();
    // Why the alias is unknown when no configuration file exists: none was found, and
    // where the engine looked for one.
    static QString noFileMessage(const QString& aliasName);

    // Reads a file. A missing file gives an empty configuration; an unreadable or malformed
    // one throws EngineError (ConfigUnreadable / ConfigMalformed, message names file and line).
    static AliasConfig load(const QString& path);
    // Parses text; `origin` names the source in error messages.
    static AliasConfig parse(QStringView text, const QString& origin);

    std::optional<Alias> find(const QString& name) const;
    const QList<Alias>& aliases() const { return m_aliases; }

private:
    QList<Alias> m_aliases;
};

} // namespace engine
