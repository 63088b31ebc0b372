// Fuzz target: the `:name` marker scanner. Besides not crashing, the result must hold
// together (ParamScannerProperties.h).
#include "OwnInput.h"
#include "ParamScannerProperties.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!paramScanFault(sql, engine::ParamScanner::scan(sql)).isEmpty())
        std::abort();
    return 0;
}

// The program's statements live in its window descriptions, which the form targets replay.
QString checkOwnInput(const QByteArray&)
{
    return {};
}
