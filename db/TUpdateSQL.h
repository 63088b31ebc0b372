#pragma once

#include "DB.h"
#include "TComponent.h"

#include <QPointer>
#include <QStringList>

class TDataSet;
class TQuery;

Q_MOC_INCLUDE("db/TDataSet.h")

// Three statements (modify, insert, delete) that change one row of the data set it is
// attached to (through the data set's UpdateObject).
class TUpdateSQL : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QStringList ModifySQL READ ModifySQL WRITE SetModifySQL)
    Q_PROPERTY(QStringList InsertSQL READ InsertSQL WRITE SetInsertSQL)
    Q_PROPERTY(QStringList DeleteSQL READ DeleteSQL WRITE SetDeleteSQL)
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)

public:
    Q_INVOKABLE explicit TUpdateSQL(QObject* AOwner = nullptr);
    ~TUpdateSQL() override;

    QStringList ModifySQL() const { return m_sql[DB::ukModify]; }
    void SetModifySQL(const QStringList& lines) { SetSQL(DB::ukModify, lines); }
    QStringList InsertSQL() const { return m_sql[DB::ukInsert]; }
    void SetInsertSQL(const QStringList& lines) { SetSQL(DB::ukInsert, lines); }
    QStringList DeleteSQL() const { return m_sql[DB::ukDelete]; }
    void SetDeleteSQL(const QStringList& lines) { SetSQL(DB::ukDelete, lines); }
    QStringList SQL(DB::TUpdateKind kind) const { return m_sql[kind]; }
    void SetSQL(DB::TUpdateKind kind, const QStringList& lines);

    TDataSet* DataSet() const;
    void SetDataSet(TDataSet* dataSet);

    // The internal query of a kind, created on first use (owned by this set, with the session
    // and database names of the attached query) and kept.
    TQuery* Query(DB::TUpdateKind kind);
    // Binds the kind's parameters from the attached data set's current record: "OLD_x" takes
    // the old value of field x, any other name the field's new value (its old value where it
    // has none); a parameter without a field keeps its value.
    void SetParams(DB::TUpdateKind kind);
    // Runs the kind's statement in a transaction; exactly one affected row commits, any other
    // count rolls back and raises EDatabaseError "Update failed". An attached query that is
    // open is read again in the same request, for its Open right after.
    void ExecSQL(DB::TUpdateKind kind);
    // SetParams, then ExecSQL.
    void Apply(DB::TUpdateKind kind);

private:
    QStringList m_sql[3];
    TQuery* m_queries[3] = {nullptr, nullptr, nullptr};
    QPointer<TDataSet> m_dataSet;
};
