#pragma once

#include "TComponent.h"

#include <QList>
#include <QString>
#include <functional>

class TDatabase;

// A session: the set of connections the process holds and the gate to the engine.
// There is one, the default session "Default", reachable as TSession::Default() or Session().
// Its first activation starts the engine; Close() (at program end) closes every connection
// and shuts the engine down.
class TSession : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString SessionName READ SessionName)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
    static TSession& Default();
    // The session of a name ("" and "Default", compared without regard to case), or nullptr.
    static TSession* FindSession(const QString& name);

    ~TSession() override;

    QString SessionName() const { return QStringLiteral("Default"); }

    bool Active() const { return m_active; }
    void SetActive(bool active);
    // Starts the engine if it is not started. Failure: EDBEngineError "An error occurred while
    // attempting to initialize the database engine (error $XXXX)"; the session stays inactive.
    void Open();
    // Closes every connection and shuts the engine down. Never throws; safe to call again.
    void Close();

    // The registered connections, in order of registration.
    const QList<TDatabase*>& Databases() const { return m_databases; }
    int DatabaseCount() const { return int(m_databases.size()); }
    // The connection whose DatabaseName equals `name` without regard to case, or nullptr.
    TDatabase* FindDatabase(const QString& name) const;
    // Finds the connection (or makes a temporary one that uses `name` as its alias and
    // closes when no query uses it) and opens it, login included. Raises what the open raises.
    TDatabase* OpenDatabase(const QString& name);

    // Called around the engine start, so the visual layer can show the busy cursor.
    using BusyHandler = std::function<void(bool busy)>;
    static void SetBusyHandler(BusyHandler handler);

private:
    friend class TDatabase;
    TSession();
    void AddDatabase(TDatabase* database);
    void RemoveDatabase(TDatabase* database);

    QList<TDatabase*> m_databases;
    bool m_active = false;
    bool m_closing = false;
};

// The default session.
TSession& Session();
