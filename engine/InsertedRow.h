#pragma once

#include <QString>

namespace engine {

// A new row as the table keeps it. A table split the old way (child tables that inherit from
// it, and a BEFORE INSERT trigger that stores each row in one of them and gives back NULL)
// stores the row although the insert gives nothing back: the row is then found, in the same
// transaction, as the one row of the table and its children that this transaction wrote
// (its xmin is this transaction's or one of its subtransactions'). Other sessions' rows never
// pass for it: a row another transaction wrote is either not seen or that transaction is over.
// A row a trigger takes out of the table altogether is not found, and the insert is refused.
class InsertedRow {
public:
    // `table` qualified and quoted; `selectList` the columns the insert gives back.
    InsertedRow(QString table, QString selectList);

    // `insert` (with RETURNING) marking its transaction when it gave back its row, for one
    // request with findAfterMarked(): the mark ends with the transaction.
    static QString marked(const QString& insert);
    // After marked() in the same transaction: the row the trigger stored when the insert gave
    // back none (no rows otherwise, without reading the table). As GuardedChange::of, it fails
    // unless exactly one row was stored: the insert's own, or the one found.
    QString findAfterMarked() const;
    // After a plain insert that gave back no row: the rows of the table's tree this
    // transaction wrote, the row stored when exactly one. Only in a transaction of the
    // insert's own: rows the transaction wrote before would pass for it.
    QString written() const { return written(false); }

private:
    QString written(bool afterMark) const;
    QString m_table;
    QString m_selectList;
};

} // namespace engine
