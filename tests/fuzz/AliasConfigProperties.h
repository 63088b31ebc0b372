#pragma once

// What the alias configuration reader must do with any text: give aliases that are found
// by their names however their letters are cased, with unique names and keys, or refuse
// the text with ConfigMalformed and a message that names the file and line. Checked by the
// fuzz target and by AliasConfigTest's random files.

#include "engine/AliasConfig.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <QString>

namespace AliasConfigProperties {

// `name` with its ASCII letters in the other case.
inline QString swapAsciiCase(QString name)
{
    for (QChar& c : name) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return name;
}

// What is wrong with reading `text` as the file `fileName`, or an empty string.
inline QString fault(const QString& text, const QString& fileName)
{
    using namespace engine;
    try {
        const AliasConfig config = AliasConfig::parse(text, fileName);
        // Checked pairwise for the first aliases and keys only, so that a large input
        // stays quick.
        const QList<Alias>& aliases = config.aliases();
        for (qsizetype i = 0; i < aliases.size() && i < 64; ++i) {
            const Alias& alias = aliases.at(i);
            if (alias.name.isEmpty())
                return QStringLiteral("an alias without a name");
            // Found however its letters are cased. Not through toUpper(): a letter whose
            // capital is two letters ('ß', 'ǰ') names another alias.
            for (const QString& asked : {swapAsciiCase(alias.name), alias.name.toCaseFolded()}) {
                const std::optional<Alias> found = config.find(asked);
                if (!found || found->name.compare(alias.name, Qt::CaseInsensitive) != 0)
                    return QStringLiteral("the alias %1 is not found as %2").arg(alias.name, asked);
            }
            // Names and keys are unique without regard to case.
            for (qsizetype k = 0; k < i; ++k)
                if (aliases.at(k).name.compare(alias.name, Qt::CaseInsensitive) == 0)
                    return QStringLiteral("the alias %1 stands twice").arg(alias.name);
            for (qsizetype p = 0; p < alias.params.size() && p < 64; ++p) {
                const QString& key = alias.params.at(p).first;
                if (key.isEmpty() || alias.value(key).isNull())
                    return QStringLiteral("the key '%1' of %2 has no value").arg(key, alias.name);
                for (qsizetype q = 0; q < p; ++q)
                    if (alias.params.at(q).first.compare(key, Qt::CaseInsensitive) == 0)
                        return QStringLiteral("the key %1 of %2 stands twice").arg(key, alias.name);
            }
        }
    } catch (const EngineError& e) {
        if (e.code() != status::ConfigMalformed)
            return QStringLiteral("refused with the code %1: %2").arg(e.code()).arg(e.message());
        const QString where = QStringLiteral("Syntax error in the engine configuration %1, line ").arg(fileName);
        if (!e.message().startsWith(where))
            return QStringLiteral("refused without naming the file and line: ") + e.message();
    }
    return {};
}

} // namespace AliasConfigProperties
