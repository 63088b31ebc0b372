/*
 * Maps a column kind to a literal spelled like its enumerator; renaming an enumerator leaves the
 * text unchanged.
 */
#include "FieldKind.h"

namespace engine {

QString fieldKindName(FieldKind kind)
{
    // There is no default label, so a compiler that checks enum switches can warn when a new kind
    // has no name here.
    switch (kind) {
    case FieldKind::String: return QStringLiteral("String");
    case FieldKind::FixedChar: return QStringLiteral("FixedChar");
    case FieldKind::Memo: return QStringLiteral("Memo");
    case FieldKind::SmallInt: return QStringLiteral("SmallInt");
    case FieldKind::Integer: return QStringLiteral("Integer");
    case FieldKind::LargeInt: return QStringLiteral("LargeInt");
    case FieldKind::Boolean: return QStringLiteral("Boolean");
    case FieldKind::Float: return QStringLiteral("Float");
    case FieldKind::BCD: return QStringLiteral("BCD");
    case FieldKind::Date: return QStringLiteral("Date");
    case FieldKind::Time: return QStringLiteral("Time");
    case FieldKind::DateTime: return QStringLiteral("DateTime");
    case FieldKind::Bytes: return QStringLiteral("Bytes");
    case FieldKind::Unknown: break;
    }
    // Reached for Unknown and for a value matching no enumerator, such as one cast from an
    // integer.
    return QStringLiteral("Unknown");
}

} // namespace engine
