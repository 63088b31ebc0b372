// Fuzz target: the engine's alias configuration reader. Any text either gives aliases
// that can be found by their names or raises EngineError with a message that names the
// file and line; anything else is a fault.
#include "engine/AliasConfig.h"
#include "engine/EngineError.h"
#include "engine/Status.h"

#include <cstdint>
#include <cstdlib>

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const AliasConfig config = AliasConfig::parse(text, QStringLiteral("fuzz.ini"));
        for (const Alias& alias : config.aliases()) {
            if (alias.name.isEmpty())
                std::abort();
            const std::optional<Alias> found = config.find(alias.name.toUpper());
            if (!found || found->name.compare(alias.name, Qt::CaseInsensitive) != 0)
                std::abort();
            for (const auto& [key, value] : alias.params)
                if (key.isEmpty() || alias.value(key).isNull())
                    std::abort();
        }
    } catch (const EngineError& e) {
        if (e.code() != status::ConfigMalformed
            || !e.message().startsWith(QLatin1String("Syntax error in the engine configuration fuzz.ini, line ")))
            std::abort();
    }
    return 0;
}
