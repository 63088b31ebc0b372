#pragma once

#include <QString>

namespace engine {

// The kinds of column the engine reports. The names are the ones that appear in the
// data-access layer's messages ("Type mismatch for field 'x', expecting: Integer actual: LargeInt").
enum class FieldKind {
    Unknown,
    String,     // varchar(n), name
    FixedChar,  // char(n)
    Memo,       // text, unbounded varchar
    SmallInt,   // int2
    Integer,    // int4
    LargeInt,   // int8
    Boolean,
    Float,      // float4, float8
    BCD,        // numeric
    Date,
    Time,
    DateTime,   // timestamp, timestamptz
    Bytes,      // bytea
};

// "Integer", "SmallInt", "LargeInt", "String", "FixedChar", "Date", "DateTime", ...
QString fieldKindName(FieldKind kind);

} // namespace engine
