/*
 * Runs a parameterised statement either as a cursor for the data set or as a change with a row
 * count. Both paths link to the database first, then bind the text and values, then call the
 * engine through throughEngine. The link is held while the query is prepared or open; otherwise it
 * is dropped after use, on failure too, which lets a temporary connection close. A broken link is
 * the exception: m_database must stay set until the database has been told of the error.
 */
#include "TQuery.h"

#include "EDBEngineError.h"
#include "ThroughEngine.h"
#include "TDatabase.h"
#include "TParam.h"
#include "RowWindow.h"
#include "TParams.h"
#include "TSession.h"
#include "engine/Connection.h"
#include "engine/Cursor.h"
#include "engine/EngineError.h"
#include "engine/ParamScanner.h"

TQuery::TQuery(QObject* AOwner)
    : TDataSet(AOwner), m_params(new TParams(this))
{
}

TQuery::~TQuery()
{
    CloseSilently();
    m_prepared = false;
    UnlinkDatabase();
}

void TQuery::CheckInactive(const char* what) const
{
    (void)what;
    if (Active())
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TQuery::SetDatabaseName(const QString& name)
{
    if (name == m_databaseName)
        return;
    CheckInactive("DatabaseName");
    // Drops the link to the old database; LinkDatabase returns early while a connected one is
    // held, so the new name would go unused.
    UnPrepare();
    m_databaseName = name;
}

void TQuery::SetSessionName(const QString& name)
{
    if (name == m_sessionName)
        return;
    CheckInactive("SessionName");
    UnPrepare();
    m_sessionName = name;
}

void TQuery::SetSQL(const QStringList& lines)
{
    // Close comes first because UnPrepare releases the link only when the query is not active.
    Close();
    UnPrepare();
    m_sql = lines;
    if (m_paramCheck)
        m_params->Rebuild(engine::ParamScanner::scan(Text()).names);
}

QString TQuery::Text() const
{
    QString text;
    for (const QString& line : m_sql) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

TParam* TQuery::ParamByName(const QString& name) const
{
    return m_params->ParamByName(name);
}

void TQuery::SetRequestLive(bool on)
{
    if (on != m_requestLive)
        CheckInactive("RequestLive");
    m_requestLive = on;
}

void TQuery::SetUniDirectional(bool on)
{
    if (on != m_uniDirectional)
        CheckInactive("UniDirectional");
    m_uniDirectional = on;
}

void TQuery::Loaded()
{
    // Reset before the base call, which may raise; the flag would otherwise stay set and the next
    // load would not replace the list.
    m_params->LoadingDone();
    TDataSet::Loaded();
}

// ---------------------------------------------------------------- the database link

void TQuery::LinkDatabase()
{
    // After a lost link m_database is still set but not connected, so the code goes on and opens
    // the database again.
    if (m_database && m_database->Connected())
        return;
    if (m_databaseName.isEmpty())
        throw EDatabaseError(this, QStringLiteral("Missing DatabaseName property"));
    TSession* session = TSession::FindSession(m_sessionName);
    if (!session)
        throw EDatabaseError(this, QStringLiteral("Session '%1' not found").arg(m_sessionName));
    TDatabase* database = session->OpenDatabase(m_databaseName);   // login included; raises as it does
    m_database = database;
    database->LinkDataSet(this);
}

void TQuery::UnlinkDatabase()
{
    if (!m_database)
        return;
    TDatabase* database = m_database;
    // Cleared before the call, so that if the database closes in response and calls back, this
    // query already counts as unlinked.
    m_database = nullptr;
    database->UnlinkDataSet(this);
}

void TQuery::DatabaseClosing()
{
    CloseSilently();
    m_prepared = false;
    m_database = nullptr;
}

void TQuery::DatabaseLinkLost()
{
    // Stays linked: the next write opens the database again through LinkDatabase.
    m_prepared = false;
    KeepAfterLostLink();
}

void TQuery::Prepare()
{
    if (m_prepared && m_database && m_database->Connected())
        return;
    LinkDatabase();
    // No statement is sent here; the flag makes the link survive closes and executions. It is not
    // set when linking raises.
    m_prepared = true;
}

// With a cursor open the link stays, and CursorClosed drops it later because m_prepared is now
// false.
void TQuery::UnPrepare()
{
    m_prepared = false;
    if (!Active())
        UnlinkDatabase();
}

void TQuery::CursorClosed() noexcept
{
    if (!m_prepared)
        UnlinkDatabase();
}

void TQuery::EngineErrorOccurred(const engine::EngineError& error)
{
    if (m_database)
        m_database->EngineErrorOccurred(error);   // a lost link closes this query too; the next open logs in again
}

// ---------------------------------------------------------------- statements

void TQuery::BindStatement(QString& text, QVector<QVariant>& values) const
{
    // Literals as the server reads them: where a backslash escapes a quote, a marker after it
    // is still inside the literal.
    const engine::Connection* link = m_database ? m_database->Handle() : nullptr;
    const engine::ParamScanner::Result scanned =
        engine::ParamScanner::scan(Text(), !link || link->standardConformingStrings());
    text = scanned.text;
    values.clear();
    for (const QString& name : scanned.names) {
        const TParam* param = m_params->FindParam(name);
        if (!param)
            throw EDatabaseError(this, QStringLiteral("Parameter '%1' not found").arg(name));
        // Only an untyped parameter without a value is refused; one with a declared type and no
        // value passes and binds as NULL.
        if (param->DataType() == DB::ftUnknown && !param->Value().isValid())
            throw EDatabaseError(this, QStringLiteral("No value for parameter '%1'").arg(name));
        QVariant value;
        if (!param->BindValue(value))
            throw EDatabaseError(this, QStringLiteral("'%1' is not a valid %2 value for parameter '%3'")
                                           .arg(param->Value().toString(), DB::FieldTypeName(param->DataType()), name));
        values.append(value);
    }
}

std::unique_ptr<engine::Cursor> TQuery::OpenCursor()
{
    LinkDatabase();
    // A failed refresh must not take the link away from the rows still open, so the clean-up below
    // is skipped for an active query.
    const bool refreshing = Active();
    try {
        QString text;
        QVector<QVariant> values;
        BindStatement(text, values);
        engine::CursorOptions options;
        options.live = m_requestLive;
        options.forwardOnly = m_uniDirectional;
        // A plain ordered select opens with its first screen by a bounded query.
        options.firstScreen = RowWindow::kBatch;
        options.locate = RowToLocate();
        // Spent by this open, so a later one cannot take rows read for an earlier change.
        options.readAgain = std::exchange(m_readAgain, false);
        return throughEngine([&] { return m_database->Handle()->openCursor(text, values, options); },
                             [&](const engine::EngineError& e) {
                                 // Unlinking nulls m_database, and EngineErrorOccurred would then
                                 // tell nobody; a lost link is therefore kept until the database
                                 // has heard of it.
                                 if (!refreshing && !m_prepared && !(e.connectionLost() && m_database))
                                     UnlinkDatabase();
                                 EngineErrorOccurred(e);
                             });
    } catch (const EDBEngineError&) {
        // The handler above has already settled the link; other exceptions, such as a missing
        // parameter in BindStatement, are cleaned up below.
        throw;
    } catch (...) {
        if (!refreshing && !m_prepared)
            UnlinkDatabase();
        throw;
    }
}

void TQuery::ExecSQL()
{
    Execute([](engine::Connection& link, const QString& text, const QVector<QVariant>& values) {
        return link.execute(text, values);
    });
}

void TQuery::ExecSQLChangingOne(TQuery* thenOpened)
{
    bool readAgain = false;
    Execute([&](engine::Connection& link, const QString& text, const QVector<QVariant>& values) {
        // Asked inside the run because Execute has linked m_database by then, and ReadAgainOn
        // compares against it.
        const std::optional<engine::ReadAgain> again = thenOpened ? thenOpened->ReadAgainOn(m_database) : std::nullopt;
        readAgain = bool(again);
        return std::optional<qint64>(link.executeOne(text, values, again));
    });
    // With a count of 0 or 2 the change is undone, so the next open must read afresh.
    if (thenOpened)
        thenOpened->m_readAgain = readAgain && m_rowsAffected == 1;
}

std::optional<engine::ReadAgain> TQuery::ReadAgainOn(const TDatabase* database) const
{
    if (!database || m_database != database || m_requestLive)
        return std::nullopt;
    engine::ReadAgain again;
    try {
        BindStatement(again.statement, again.params);
    } catch (const EDatabaseError&) {
        return std::nullopt;   // its own open says what is missing
    }
    // The same size as firstScreen in OpenCursor, so the rows read with the change cover the
    // screen that the open asks for.
    again.screen = RowWindow::kBatch;
    return again;
}

template <class Run>
void TQuery::Execute(Run run)
{
    // Stays -1 if anything below raises, so an earlier count does not survive a failure.
    m_rowsAffected = -1;
    LinkDatabase();
    auto leave = [this] {
        if (!m_prepared && !Active())
            UnlinkDatabase();
    };
    try {
        QString text;
        QVector<QVariant> values;
        BindStatement(text, values);
        const std::optional<qint64> count = throughEngine([&] { return run(*m_database->Handle(), text, values); },
                                                          [&](const engine::EngineError& e) {
                                                              if (!(e.connectionLost() && m_database))
                                                                  leave();
                                                              EngineErrorOccurred(e);
                                                          });
        m_rowsAffected = count ? *count : -1;
    } catch (const EDBEngineError&) {
        throw;
    } catch (...) {
        leave();
        throw;
    }
    // Success ends like failure: a query neither prepared nor open gives up its link, while
    // RowsAffected stays readable.
    leave();
}
