// Fuzz target: the `:name` marker scanner. Besides not crashing, the result must hold
// together: distinct names that are names, each used as its $n, and a text without any
// colon left exactly as it was.
#include "engine/ParamScanner.h"
#include "engine/SqlLexer.h"

#include <cstdint>
#include <cstdlib>

using engine::ParamScanner;
using engine::SqlLexer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParamScanner::Result result = ParamScanner::scan(sql);

    if (!sql.contains(u':') && result.text != sql)
        std::abort();
    if (result.names.size() > sql.count(u':'))
        std::abort();
    for (qsizetype i = 0; i < result.names.size(); ++i) {
        const QString& name = result.names.at(i);
        if (name.isEmpty() || !SqlLexer::isIdentStart(name.front()))
            std::abort();
        for (qsizetype k = 0; k < i; ++k)
            if (result.names.at(k).compare(name, Qt::CaseInsensitive) == 0)
                std::abort();
        if (!result.text.contains(u'$' + QString::number(i + 1)))
            std::abort();
    }
    return 0;
}
