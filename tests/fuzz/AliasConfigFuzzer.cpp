// Fuzz target: the engine's alias configuration reader (AliasConfigProperties.h).
#include "AliasConfigProperties.h"
#include "OwnInput.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!AliasConfigProperties::fault(text, QStringLiteral("fuzz.ini")).isEmpty())
        std::abort();
    return 0;
}

// The sample configuration the package installs: it reads, and its alias teszt names the
// engine's driver and a database.
QString checkOwnInput(const QByteArray& input)
{
    try {
        const engine::AliasConfig config =
            engine::AliasConfig::parse(QString::fromUtf8(input), QStringLiteral("engine.ini"));
        const std::optional<engine::Alias> teszt = config.find(QStringLiteral("teszt"));
        if (!teszt)
            return QStringLiteral("no alias teszt");
        if (teszt->driver.compare(QLatin1String("POSTGRES"), Qt::CaseInsensitive) != 0
            || teszt->value(QStringLiteral("DATABASE")).isEmpty())
            return QStringLiteral("the alias teszt names no POSTGRES driver and database");
    } catch (const engine::EngineError& e) {
        return e.message();
    }
    return {};
}
