#include "TDatabase.h"

#include "EDBEngineError.h"
#include "ThroughEngine.h"
#include "LoginPrompt.h"
#include "TDataSet.h"
#include "TQuery.h"
#include "TSession.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"
#include "engine/Secret.h"

template <class Call>
decltype(auto) TDatabase::ThroughEngine(Call&& call)
{
    return throughEngine(std::forward<Call>(call), [this](const engine::EngineError& e) { EngineErrorOccurred(e); });
}

namespace {
const QString kUserName = QStringLiteral("USER NAME");

// The key of a "KEY=VALUE" line.
QString keyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return (eq < 0 ? line : line.left(eq)).trimmed();
}
} // namespace

TDatabase::TDatabase(QObject* AOwner)
    : TComponent(AOwner)
{
    TSession::Default().AddDatabase(this);
}

TDatabase::~TDatabase()
{
    Close();
    TSession::Default().RemoveDatabase(this);
}

void TDatabase::SetAliasName(const QString& name)
{
    if (Connected() && name != m_aliasName)
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an open database"));
    m_aliasName = name;
}

void TDatabase::SetDatabaseName(const QString& name)
{
    if (Connected() && name != m_databaseName)
        throw EDatabaseError(this, QStringLiteral("Cannot perform this operation on an open database"));
    m_databaseName = name;
}

void TDatabase::SetKeepConnection(bool on)
{
    m_keepConnection = on;
    if (!on && m_dataSets.isEmpty() && !IsLoading())
        Close();
}

bool TDatabase::Connected() const
{
    return m_connection != nullptr;
}

void TDatabase::SetConnected(bool connected)
{
    if (IsLoading()) {
        m_connectWish = connected;
        return;
    }
    if (connected)
        Open();
    else
        Close();
}

void TDatabase::Loaded()
{
    TComponent::Loaded();
    if (m_connectWish) {
        m_connectWish = false;
        Open();
    }
}

TSession* TDatabase::Session() const
{
    return TSession::FindSession(m_sessionName);
}

void TDatabase::Open()
{
    if (m_connection) {
        if (!m_connection->isBroken())
            return;
        ConnectionLost();   // the server link broke since: start afresh, login included
    }
    TSession* session = Session();
    if (!session)
        throw EDatabaseError(this, QStringLiteral("Session '%1' not found").arg(m_sessionName));
    session->Open();

    const QString alias = m_aliasName.isEmpty() ? m_databaseName : m_aliasName;
    const std::optional<engine::Alias> config = ThroughEngine([&] { return engine::Engine::findAlias(alias); });

    QString userName = ParamValue(kUserName);
    QString password;
    if (config && config->has(kUserName) && m_loginPrompt) {
        // Params changes only once the user confirms: a cancelled login leaves it as it was.
        QString typed = userName.isNull() ? config->value(kUserName) : userName;
        bool confirmed = false;
        try {
            confirmed = LoginPrompt::ask(m_databaseName, typed, password);
        } catch (...) {
            engine::wipe(password);
            throw;
        }
        if (!confirmed) {
            engine::wipe(password);
            throw EDatabaseError(QStringLiteral("Cannot connect to database '%1'").arg(m_databaseName));
        }
        if (typed.isEmpty()) {
            RemoveParam(kUserName);
            userName = config->value(kUserName);
        } else {
            SetParamValue(kUserName, typed);
            userName = typed;
        }
    } else if (userName.isNull() && config) {
        userName = config->value(kUserName);
    }

    m_connection = throughEngine([&] { return engine::Engine::open(alias, userName, password); },
                                 [&](const engine::EngineError&) {
                                     engine::wipe(password);
                                     m_connection.reset();
                                 });
    engine::wipe(password);
}

void TDatabase::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    // The most recently linked query first; each drops its pending and cached changes.
    while (!m_dataSets.isEmpty()) {
        TDataSet* ds = m_dataSets.takeLast();
        if (auto* query = qobject_cast<TQuery*>(ds))
            query->DatabaseClosing();
        else
            ds->Close();
    }
    m_connection.reset();   // releasing the engine's connection never throws
    m_closing = false;
}

void TDatabase::ConnectionLost()
{
    // The connection returns to closed, so the next action that needs it opens it again,
    // login included. Unlike Close, a query holding a row the user is typing for the table
    // (a pending edit or new row of a live result) stays open with it, so that nothing typed
    // is lost: the row can still be posted (through a fresh result, once the connection is
    // open again) or dropped by the user. Every other query closes.
    if (m_closing)
        return;
    m_closing = true;
    QList<TDataSet*> kept;
    while (!m_dataSets.isEmpty()) {
        TDataSet* ds = m_dataSets.takeLast();
        auto* query = qobject_cast<TQuery*>(ds);
        const bool pending = ds->State() == DB::dsEdit || ds->State() == DB::dsInsert;
        if (query && pending && !ds->CachedUpdates()) {
            query->DatabaseLinkLost();
            kept.prepend(ds);
        } else if (query) {
            query->DatabaseClosing();
        } else {
            ds->Close();
        }
    }
    m_dataSets = kept;
    m_connection.reset();
    m_closing = false;
}

QString TDatabase::ParamValue(const QString& key) const
{
    for (const QString& line : m_params) {
        if (keyOf(line).compare(key, Qt::CaseInsensitive) == 0) {
            const qsizetype eq = line.indexOf(u'=');
            return eq < 0 ? QStringLiteral("") : line.mid(eq + 1);
        }
    }
    return QString();
}

void TDatabase::SetParamValue(const QString& key, const QString& value)
{
    const QString line = key + u'=' + value;
    for (QString& existing : m_params) {
        if (keyOf(existing).compare(key, Qt::CaseInsensitive) == 0) {
            existing = line;
            return;
        }
    }
    m_params.append(line);
}

void TDatabase::RemoveParam(const QString& key)
{
    m_params.removeIf([&](const QString& line) { return keyOf(line).compare(key, Qt::CaseInsensitive) == 0; });
}

void TDatabase::StartTransaction()
{
    if (!m_connection)
        throw EDatabaseError(this, QStringLiteral("Database '%1' is not open").arg(m_databaseName));
    ThroughEngine([&] { m_connection->beginTransaction(); });
}

void TDatabase::Commit()
{
    if (!m_connection)
        throw EDatabaseError(this, QStringLiteral("Database '%1' is not open").arg(m_databaseName));
    ThroughEngine([&] { m_connection->commit(); });
}

void TDatabase::Rollback()
{
    if (!m_connection)
        throw EDatabaseError(this, QStringLiteral("Database '%1' is not open").arg(m_databaseName));
    ThroughEngine([&] { m_connection->rollback(); });
}

bool TDatabase::InTransaction() const
{
    return m_connection && m_connection->inTransaction();
}

void TDatabase::LinkDataSet(TDataSet* dataSet)
{
    if (!m_dataSets.contains(dataSet))
        m_dataSets.append(dataSet);
}

void TDatabase::UnlinkDataSet(TDataSet* dataSet)
{
    m_dataSets.removeAll(dataSet);
    if (!m_closing && m_dataSets.isEmpty() && !m_keepConnection)
        Close();
}

void TDatabase::EngineErrorOccurred(const engine::EngineError& error)
{
    if (error.connectionLost())
        ConnectionLost();   // the next action opens the connection again, login included
}
