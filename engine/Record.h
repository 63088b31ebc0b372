#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVector>

namespace engine {

// One row as read: a value per column (a null QVariant for SQL NULL; int for int2/int4,
// qlonglong for int8, QString for character kinds, QDate, QTime, QDateTime, bool, double,
// QString for numeric, QByteArray for bytea) and, for rows of a writable result, the row's
// physical identity so a change touches exactly this row.
struct Record {
    QVector<QVariant> values;
    // Rows of a writable result: each value exactly as the server sent it (its text form;
    // a null QByteArray for SQL NULL). The row is found again by these, never by `values`,
    // which cannot hold every value the server can (infinity, year 5874897, ...).
    QVector<QByteArray> raw;
    QByteArray ctid;          // empty for rows of a read-only result
    QByteArray xmin;          // the row version: a slot freed and reused holds another one
    unsigned tableOid = 0;
};

} // namespace engine
