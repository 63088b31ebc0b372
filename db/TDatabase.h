#pragma once

#include "DB.h"
#include "TComponent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace engine { class Connection; class EngineError; }
class TDataSet;
class TSession;

// A connection to a database of the engine, registered in the default session under its
// DatabaseName and found by queries through that name (without regard to case).
class TDatabase : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QStringList Params READ Params WRITE SetParams)
    Q_PROPERTY(QString SessionName READ SessionName WRITE SetSessionName)
    Q_PROPERTY(DB::TTransIsolation TransIsolation READ TransIsolation WRITE SetTransIsolation)
    Q_PROPERTY(bool LoginPrompt READ LoginPrompt WRITE SetLoginPrompt)
    Q_PROPERTY(bool KeepConnection READ KeepConnection WRITE SetKeepConnection)
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)
    Q_PROPERTY(bool Exclusive READ Exclusive WRITE SetExclusive)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    Q_INVOKABLE explicit TDatabase(QObject* AOwner = nullptr);
    ~TDatabase() override;

    QString AliasName() const { return m_aliasName; }
    void SetAliasName(const QString& name);
    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString& name);
    // "KEY=VALUE" lines; keys compared without regard to case. "USER NAME" is the login's user.
    QStringList Params() const { return m_params; }
    void SetParams(const QStringList& params) { m_params = params; }
    QString SessionName() const { return m_sessionName; }
    void SetSessionName(const QString& name) { m_sessionName = name; }
    DB::TTransIsolation TransIsolation() const { return m_transIsolation; }
    void SetTransIsolation(DB::TTransIsolation level) { m_transIsolation = level; }
    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool on) { m_loginPrompt = on; }
    bool KeepConnection() const { return m_keepConnection; }
    void SetKeepConnection(bool on);
    bool Connected() const;
    void SetConnected(bool connected);          // while loading only records the wish
    bool Exclusive() const { return m_exclusive; }
    void SetExclusive(bool on) { m_exclusive = on; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }

    // Opens the connection: session activation, login when the alias has a "USER NAME" and
    // LoginPrompt is on, then the engine's open. Does nothing when open. Raises
    // EDatabaseError "Cannot connect to database '%s'" on a cancelled login and EDBEngineError
    // when the engine refuses; the connection then stays closed.
    void Open();
    // Closes every linked query (most recently linked first, dropping their pending and cached
    // changes) and releases the engine's connection. Never throws.
    void Close();
    // The link to the server broke: return to closed, so the next use opens it again (login
    // included). Queries close as with Close, except one holding a pending row of a live
    // result: it keeps the row, which the next Post writes through the reopened connection.
    void ConnectionLost();
    // The connection's error hook, run before an engine failure is raised: a lost link
    // returns the connection to closed (ConnectionLost).
    void EngineErrorOccurred(const engine::EngineError& error);

    // Value of a "KEY=VALUE" line of Params (key without regard to case), null when absent.
    QString ParamValue(const QString& key) const;
    void SetParamValue(const QString& key, const QString& value);
    void RemoveParam(const QString& key);

    bool IsSQLBased() const { return true; }    // known once open; PostgreSQL is a server database
    bool Temporary() const { return m_temporary; }
    TSession* Session() const;
    engine::Connection* Handle() const { return m_connection.get(); }   // nullptr while closed

    // Queries using the connection, in order of linking.
    const QList<TDataSet*>& DataSets() const { return m_dataSets; }
    int DataSetCount() const { return int(m_dataSets.size()); }

    // Transactions begun through the connection (statements otherwise commit on their own).
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    void Loaded() override;

private:
    friend class TSession;
    friend class TDataSet;
    friend class TQuery;
    void LinkDataSet(TDataSet* dataSet);
    void UnlinkDataSet(TDataSet* dataSet);
    template <class Call>
    decltype(auto) ThroughEngine(Call&& call);

    QString m_aliasName;
    QString m_databaseName;
    QStringList m_params;
    QString m_sessionName;
    DB::TTransIsolation m_transIsolation = DB::tiReadCommitted;
    bool m_loginPrompt = true;
    bool m_keepConnection = true;
    bool m_exclusive = false;
    bool m_readOnly = false;
    bool m_connectWish = false;
    bool m_temporary = false;
    bool m_closing = false;
    std::unique_ptr<engine::Connection> m_connection;
    QList<TDataSet*> m_dataSets;
};
