// Fuzz target: the reader of stored window descriptions, syntax only (no window, no
// widgets). Any text either parses or raises EReadError naming the file and line;
// anything else (a crash, a hang, another exception) is a fault.
#include "OwnInput.h"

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

// The program's own descriptions parse, into a named window of a class of its own with
// components inside.
QString checkOwnInput(const QByteArray& input)
{
    try {
        const ObjectNode root = FormParser::parse(QString::fromUtf8(input), QStringLiteral("own.form"));
        if (root.name.isEmpty() || !root.className.startsWith(u'T'))
            return QStringLiteral("the window has no name or class");
        if (root.children.isEmpty())
            return QStringLiteral("the window holds no component");
    } catch (const EReadError& e) {
        return e.Message();
    }
    return {};
}
