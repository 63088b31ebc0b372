#include "TSession.h"

#include "EDBEngineError.h"
#include "TDatabase.h"
#include "engine/Engine.h"
#include "engine/EngineError.h"

namespace {
TSession::BusyHandler& busyHandler()
{
    static TSession::BusyHandler handler;
    return handler;
}
} // namespace

TSession::TSession()
{
    setObjectName(QStringLiteral("Session"));
    // Touch the engine's own state first, so it outlives this object at program end.
    (void)engine::Engine::isStarted();
}

TSession& TSession::Default()
{
    static TSession session;
    return session;
}

TSession& Session()
{
    return TSession::Default();
}

TSession* TSession::FindSession(const QString& name)
{
    if (name.isEmpty() || name.compare(QStringLiteral("Default"), Qt::CaseInsensitive) == 0)
        return &Default();
    return nullptr;
}

TSession::~TSession()
{
    Close();
    // Temporary connections are children of the session: free them while it is whole.
    const QList<TDatabase*> databases = m_databases;
    for (TDatabase* db : databases)
        if (db->Temporary())
            delete db;
}

void TSession::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TSession::Open()
{
    if (m_active)
        return;
    if (!engine::Engine::isStarted()) {
        struct Busy {
            Busy() { if (busyHandler()) busyHandler()(true); }
            ~Busy() { if (busyHandler()) busyHandler()(false); }
        } busy;
        try {
            engine::Engine::start();
        } catch (const engine::EngineError& e) {
            throw EDBEngineError(e.code(),
                QStringLiteral("An error occurred while attempting to initialize the database engine (error $%1)")
                    .arg(QString::number(e.code(), 16).toUpper().rightJustified(4, u'0')));
        }
    }
    m_active = true;
}

void TSession::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    const QList<TDatabase*> databases = m_databases;
    for (TDatabase* db : databases)
        db->Close();
    if (m_active || engine::Engine::isStarted()) {
        try {
            engine::Engine::shutdown();
        } catch (...) {
            // The process is ending; the engine's answer changes nothing.
        }
    }
    m_active = false;
    m_closing = false;
}

TDatabase* TSession::FindDatabase(const QString& name) const
{
    for (TDatabase* db : m_databases)
        if (db->DatabaseName().compare(name, Qt::CaseInsensitive) == 0)
            return db;
    return nullptr;
}

TDatabase* TSession::OpenDatabase(const QString& name)
{
    TDatabase* db = FindDatabase(name);
    if (!db) {
        // A name that no connection carries is taken as an alias, on a connection of its own
        // that closes as soon as no query uses it.
        db = new TDatabase(this);
        db->m_temporary = true;
        db->SetDatabaseName(name);
        db->SetAliasName(name);
        db->SetKeepConnection(false);
    }
    db->Open();
    return db;
}

void TSession::SetBusyHandler(BusyHandler handler)
{
    busyHandler() = std::move(handler);
}

void TSession::AddDatabase(TDatabase* database)
{
    if (!m_databases.contains(database))
        m_databases.append(database);
}

void TSession::RemoveDatabase(TDatabase* database)
{
    m_databases.removeAll(database);
}
