/*
 * Maps each field type to the fixed text shown for it. The texts are written out because they are
 * not simply the enumerator names without "ft": ftSmallint gives "SmallInt" and ftLargeint gives
 * "LargeInt".
 */
#include "DB.h"

namespace DB {

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString: return QStringLiteral("String");
    case ftSmallint: return QStringLiteral("SmallInt");
    case ftInteger: return QStringLiteral("Integer");
    case ftWord: return QStringLiteral("Word");
    case ftBoolean: return QStringLiteral("Boolean");
    case ftFloat: return QStringLiteral("Float");
    case ftCurrency: return QStringLiteral("Currency");
    case ftBCD: return QStringLiteral("BCD");
    case ftDate: return QStringLiteral("Date");
    case ftTime: return QStringLiteral("Time");
    case ftDateTime: return QStringLiteral("DateTime");
    case ftBytes: return QStringLiteral("Bytes");
    case ftVarBytes: return QStringLiteral("VarBytes");
    case ftAutoInc: return QStringLiteral("AutoInc");
    case ftBlob: return QStringLiteral("Blob");
    case ftMemo: return QStringLiteral("Memo");
    case ftFixedChar: return QStringLiteral("FixedChar");
    case ftWideString: return QStringLiteral("WideString");
    case ftLargeint: return QStringLiteral("LargeInt");
    // There is no default label, so a compiler can warn when a new type lacks a name. Values
    // outside the enumeration also end at "Unknown".
    case ftUnknown: break;
    }
    return QStringLiteral("Unknown");
}

} // namespace DB
