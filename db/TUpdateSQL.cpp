#include "TUpdateSQL.h"

#include "EDBEngineError.h"
#include "TDataSet.h"
#include "TDatabase.h"
#include "TField.h"
#include "TParam.h"
#include "TParams.h"
#include "TQuery.h"
#include "engine/Connection.h"
#include "engine/EngineError.h"

TDataSet* TUpdateSQL::DataSet() const
{
    return m_dataSet;
}

TUpdateSQL::TUpdateSQL(QObject* AOwner)
    : TComponent(AOwner)
{
}

TUpdateSQL::~TUpdateSQL()
{
    if (m_dataSet && m_dataSet->UpdateObject() == this)
        m_dataSet->SetUpdateObject(nullptr);
}

void TUpdateSQL::SetSQL(DB::TUpdateKind kind, const QStringList& lines)
{
    m_sql[kind] = lines;
    if (m_queries[kind])
        m_queries[kind]->SetSQL(lines);
}

void TUpdateSQL::SetDataSet(TDataSet* dataSet)
{
    m_dataSet = dataSet;
}

TQuery* TUpdateSQL::Query(DB::TUpdateKind kind)
{
    TQuery*& query = m_queries[kind];
    if (!query) {
        query = new TQuery(this);
        query->SetSQL(m_sql[kind]);
    }
    // The statement runs where the attached query reads.
    if (auto* attached = qobject_cast<TQuery*>(m_dataSet.data())) {
        query->SetSessionName(attached->SessionName());
        query->SetDatabaseName(attached->DatabaseName());
    }
    return query;
}

void TUpdateSQL::SetParams(DB::TUpdateKind kind)
{
    TQuery* query = Query(kind);
    if (!m_dataSet)
        return;
    TParams* params = query->Params();
    for (int i = 0; i < params->Count(); ++i) {
        TParam* param = params->Items(i);
        const QString name = param->Name();
        const bool old = name.startsWith(QStringLiteral("OLD_"), Qt::CaseInsensitive);
        TField* field = m_dataSet->FindField(old ? name.mid(4) : name);
        if (!field)
            continue;   // keeps its own value
        param->SetDataType(field->DataType());
        param->SetValue(old || !field->HasNewValue() ? field->OldValue() : field->NewValue());
    }
}

void TUpdateSQL::ExecSQL(DB::TUpdateKind kind)
{
    TQuery* query = Query(kind);
    query->Prepare();   // finds and opens the database, login included
    QPointer<TDatabase> database = query->Database();
    if (!database || !database->Handle())
        throw EDatabaseError(this, QStringLiteral("Database '%1' is not open").arg(query->DatabaseName()));

    // A count other than one leaves the table as it was. The attached query, showing rows,
    // is read again with the change: its window shows them again right after.
    auto* attached = qobject_cast<TQuery*>(m_dataSet.data());
    if (attached && attached->Active())
        attached->ReleaseServerResult();   // its close goes out beside the change
    query->ExecSQLChangingOne(attached && attached->Active() ? attached : nullptr);
    if (query->RowsAffected() != 1)
        throw EDatabaseError(QStringLiteral("Update failed"));
}

void TUpdateSQL::Apply(DB::TUpdateKind kind)
{
    SetParams(kind);
    ExecSQL(kind);
}
