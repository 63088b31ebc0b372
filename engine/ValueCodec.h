#pragma once

#include "FieldKind.h"

#include <QByteArray>
#include <QVariant>

namespace engine {

// Server type OIDs the engine knows by kind (pg_type.h).
namespace pgtype {
constexpr unsigned Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23,
                   Text = 25, Oid = 26, Tid = 27, TidArray = 1010, Float4 = 700, Float8 = 701, Bpchar = 1042,
                   Varchar = 1043, Date = 1082, Time = 1083, Timestamp = 1114, Timestamptz = 1184,
                   Numeric = 1700;
}

// Between the server's text form of a value and the QVariant the engine hands out,
// for a connection with DateStyle ISO and client_encoding UTF8; bytea in either of the
// server's forms (hex, escape).
class ValueCodec {
public:
    static FieldKind kindOf(unsigned typeOid, int typmod);
    // Characters for String and FixedChar, decimal places for BCD, 0 otherwise.
    static int sizeOf(unsigned typeOid, int typmod);

    // The value of a column of type `typeOid` from its text form. A date or time that
    // QDate, QTime or QDateTime cannot hold exactly stays the server's text (a QString),
    // which goes back to the server unchanged.
    static QVariant fromText(unsigned typeOid, const char* text, int length);

    // How a value travels as a parameter.
    struct Param {
        bool isNull = true;
        bool binary = false;   // raw bytes (byte arrays), else text
        QByteArray data;
    };
    // Throws EngineError InvalidValue when the value cannot be sent.
    static Param toParam(const QVariant& value);
    // SQL NULL: an invalid variant, a null string, an invalid date or time.
    static bool isNull(const QVariant& value);
    // The integer types a QVariant holds (signed and unsigned, 8 to 64 bits): sent and
    // stored as their decimal digits.
    static bool isIntegerType(QMetaType type);
};

} // namespace engine
