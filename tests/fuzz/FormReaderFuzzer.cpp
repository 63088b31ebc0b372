// Fuzz target: the reader of stored window descriptions, syntax only (no window, no
// widgets). Any text either parses or raises EReadError naming the file and line;
// anything else (a crash, a hang, another exception) is a fault.
#include "forms/EReadError.h"
#include "forms/FormParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        FormParser::parse(text, QStringLiteral("fuzz.form"));
    } catch (const EReadError& e) {
        if (!e.Message().startsWith(QLatin1String("fuzz.form, line ")))
            std::abort();
    }
    return 0;
}
