#pragma once

#include "DB.h"
#include "TDataSet.h"
// Database() converts a QPointer<TDatabase> inline, which needs the complete class.
#include "TDatabase.h"
#include "engine/ReadAgain.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class TDatabase;
class TParam;
class TParams;

// A data set defined by a statement text, a database name and parameters. The text is sent
// with its lines joined, each ended by CR LF; ":name" markers become bound server parameters.
class TQuery : public TDataSet {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
    Q_PROPERTY(QString SessionName READ SessionName WRITE SetSessionName)
    Q_PROPERTY(QStringList SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(TParams* Params READ Params)
    Q_PROPERTY(bool ParamCheck READ ParamCheck WRITE SetParamCheck)
    Q_PROPERTY(bool RequestLive READ RequestLive WRITE SetRequestLive)
    Q_PROPERTY(bool UniDirectional READ UniDirectional WRITE SetUniDirectional)
    Q_PROPERTY(bool Constrained READ Constrained WRITE SetConstrained)
    Q_PROPERTY(bool ObjectView READ ObjectView WRITE SetObjectView)
    Q_PROPERTY(DB::TUpdateMode UpdateMode READ UpdateMode WRITE SetUpdateMode)
    Q_PROPERTY(bool Prepared READ Prepared WRITE SetPrepared)

public:
    Q_INVOKABLE explicit TQuery(QObject* AOwner = nullptr);
    ~TQuery() override;

    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString& name);
    QString SessionName() const { return m_sessionName; }
    void SetSessionName(const QString& name);
    QStringList SQL() const { return m_sql; }
    // With ParamCheck on, re-creates the parameter list from the markers, keeping the
    // parameters of names that stay.
    void SetSQL(const QStringList& lines);
    QString Text() const;                       // the lines joined, each ended by CR LF
    TParams* Params() const { return m_params; }
    TParam* ParamByName(const QString& name) const;
    bool ParamCheck() const { return m_paramCheck; }
    void SetParamCheck(bool on) { m_paramCheck = on; }
    bool RequestLive() const { return m_requestLive; }
    void SetRequestLive(bool on);
    bool UniDirectional() const { return m_uniDirectional; }
    void SetUniDirectional(bool on);
    bool Constrained() const { return m_constrained; }      // stored; no effect on a server database
    void SetConstrained(bool on) { m_constrained = on; }
    bool ObjectView() const { return m_objectView; }        // stored; columns are plain
    void SetObjectView(bool on) { m_objectView = on; }
    DB::TUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(DB::TUpdateMode mode) { m_updateMode = mode; }

    // Links to the database (opening it, login included) and readies the statement.
    void Prepare();
    // Releases the statement and leaves the database (when closed).
    void UnPrepare();
    bool Prepared() const { return m_prepared; }
    void SetPrepared(bool on) { on ? Prepare() : UnPrepare(); }

    // Runs the statement (not a select); RowsAffected is then its count, -1 when none.
    void ExecSQL();
    // The same for a change that must change exactly one row: kept exactly when it did, and
    // undone otherwise (RowsAffected tells how many it would have changed). `thenOpened`: a
    // query of the same database opened again right after (a window showing its rows after
    // the change), whose first screen is read in the change's request.
    void ExecSQLChangingOne(TQuery* thenOpened = nullptr);
    [[nodiscard]] qint64 RowsAffected() const { return m_rowsAffected; }

    TDatabase* Database() const { return m_database; }   // while linked

    void Loaded() override;

protected:
    std::unique_ptr<engine::Cursor> OpenCursor() override;
    void CursorClosed() noexcept override;
    void EngineErrorOccurred(const engine::EngineError& error) override;

private:
    friend class TDatabase;
    // Runs the statement by `run` (one of the connection's ways to execute), keeping its count.
    template <class Run>
    void Execute(Run run);
    void LinkDatabase();                        // finds and opens the database
    void UnlinkDatabase();
    void DatabaseClosing();                     // the database closes: close and unprepare
    void DatabaseLinkLost();                    // the link broke: keep a pending row (see TDatabase)
    void CheckInactive(const char* what) const;
    // The statement with $n markers and the values bound to them, in order.
    void BindStatement(QString& text, QVector<QVariant>& values) const;
    // This query's select, to be read with a change on `database`: nullopt unless it reads
    // there, read-only, with every parameter bound.
    std::optional<engine::ReadAgain> ReadAgainOn(const TDatabase* database) const;

    QString m_databaseName;
    QString m_sessionName;
    QStringList m_sql;
    TParams* m_params;
    bool m_paramCheck = true;
    bool m_requestLive = false;
    bool m_uniDirectional = false;
    bool m_constrained = false;
    bool m_objectView = false;
    DB::TUpdateMode m_updateMode = DB::upWhereAll;
    bool m_prepared = false;
    // A change just read this query's select again (ExecSQLChangingOne): its next open may
    // take those rows.
    bool m_readAgain = false;
    qint64 m_rowsAffected = -1;
    QPointer<TDatabase> m_database;
};
