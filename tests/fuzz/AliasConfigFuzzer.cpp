// Fuzz target: the engine's alias configuration reader. Any text either gives aliases
// that can be found by their names or raises EngineError with a message that names the
// file and line; anything else is a fault.
#include "engine/AliasConfig.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <cstdint>
#include <cstdlib>

using namespace engine;

namespace {

QString swapAsciiCase(QString name)
{
    for (QChar& c : name) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const AliasConfig config = AliasConfig::parse(text, QStringLiteral("fuzz.ini"));
        // Checked pairwise for the first aliases and keys only, so that a large input
        // stays quick.
        const QList<Alias>& aliases = config.aliases();
        for (qsizetype i = 0; i < aliases.size() && i < 64; ++i) {
            const Alias& alias = aliases.at(i);
            if (alias.name.isEmpty())
                std::abort();
            // Found however its letters are cased. Not through toUpper(): a letter whose
            // capital is two letters ('ß', 'ǰ') names another alias.
            for (const QString& asked : {swapAsciiCase(alias.name), alias.name.toCaseFolded()}) {
                const std::optional<Alias> found = config.find(asked);
                if (!found || found->name.compare(alias.name, Qt::CaseInsensitive) != 0)
                    std::abort();
            }
            // Names and keys are unique without regard to case.
            for (qsizetype k = 0; k < i; ++k)
                if (aliases.at(k).name.compare(alias.name, Qt::CaseInsensitive) == 0)
                    std::abort();
            for (qsizetype p = 0; p < alias.params.size() && p < 64; ++p) {
                const QString& key = alias.params.at(p).first;
                if (key.isEmpty() || alias.value(key).isNull())
                    std::abort();
                for (qsizetype q = 0; q < p; ++q)
                    if (alias.params.at(q).first.compare(key, Qt::CaseInsensitive) == 0)
                        std::abort();
            }
        }
    } catch (const EngineError& e) {
        if (e.code() != status::ConfigMalformed
            || !e.message().startsWith(QLatin1String("Syntax error in the engine configuration fuzz.ini, line ")))
            std::abort();
    }
    return 0;
}
