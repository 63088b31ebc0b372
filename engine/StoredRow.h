#pragma once

#include "BoundParams.h"
#include "Record.h"

#include <QString>

namespace engine {

// A row as the table keeps it after an insert or an update that a trigger took elsewhere in
// the table. A table split the old way (child tables that inherit from it, and a BEFORE
// trigger that stores each new row, or each row that must move, in one of them and gives
// back NULL) keeps the row although the change gives nothing back: the row is then found, in
// the same transaction, as the one row of the table and its children that this transaction
// wrote (its xmin is this transaction's or one of its subtransactions'), and for an update
// only when the version changed is gone and the row stands in another table of the tree. Other sessions' rows never pass for it: a row
// another transaction wrote is either not seen or that transaction is over. A row a trigger
// takes out of the table altogether is not found, and the change is refused.
class StoredRow {
public:
    // `table` qualified and quoted; `selectList` the columns the change gives back.
    StoredRow(QString table, QString selectList);
    // The same for an update of the row version `replaced`.
    StoredRow(QString table, QString selectList, const Record& replaced);

    // `change` (with RETURNING) marking its transaction when it gave back its row, for one
    // request with findAfterMarked(): the mark ends with the transaction.
    static QString marked(const QString& change);
    // After marked() in the same transaction: the row the trigger stored when the change gave
    // back none (no rows otherwise, without reading the table). As GuardedChange::of, it fails
    // unless exactly one row was stored: the change's own, or the one found.
    QString findAfterMarked() const;
    // After a plain change that gave back no row: the rows of the table's tree this
    // transaction wrote, the row stored when exactly one. Only in a transaction of the
    // change's own: rows the transaction wrote before would pass for it.
    QString written() const { return written(false); }
    // The parameters of both.
    const BoundParams& params() const { return m_params; }

private:
    QString written(bool afterMark) const;
    QString m_table;
    QString m_selectList;
    QString m_replacedGone;   // for an update: the version changed is no longer seen
    BoundParams m_params;
};

} // namespace engine
