#pragma once

#include "FieldKind.h"

#include <QString>

namespace engine {

// One column of a result, in select order.
struct Column {
    QString name;
    FieldKind kind = FieldKind::Unknown;
    int size = 0;            // characters for String/FixedChar (20 for varchar(20)); 0 otherwise
    bool required = false;   // a NOT NULL column of a base table without a default
    unsigned tableOid = 0;   // source table (PQftable), 0 when not a plain column
    int tableColumn = 0;     // source column number (PQftablecol), 0 when not a plain column
    unsigned typeOid = 0;
};

} // namespace engine
