#pragma once

#include "BoundParams.h"
#include "PgHandle.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace engine {

// What the engine knows of a table whose columns a result shows.
struct TableInfo {
    struct Attribute {
        QString name;
        bool notNull = false;
        bool hasDefault = false;  // a default, an identity or a generated value
        bool generated = false;   // GENERATED ALWAYS AS (...) STORED: never written
    };
    char relkind = 0;             // 'r' table, 'p' partitioned table, 'v' view...
    bool hasRules = false;        // rewrite rules: a change cannot stand in a WITH clause
    // Child tables (inheritance or partitions): a trigger may store a row in one of them
    // (StoredRow). Without them the row a change gives back is the only one it can store.
    bool hasChildren = false;
    QString qualifiedName;        // "schema"."table", quoted
    QHash<int, Attribute> attributes;  // by attnum
};

// The catalog facts of the tables a login's results show, looked up once per table: a
// window opened again on the same table asks the server nothing more. A table the server
// shows changed (a column by another name where it had one, a change refused as no longer
// fitting the table) is forgotten and looked up afresh.
class TableCatalog {
public:
    // The tables of `oids` already known; the others are added to `missing`.
    QHash<unsigned, TableInfo> known(const QList<unsigned>& oids, QList<unsigned>& missing) const;
    // The statement (and its parameters) that looks up `oids`; its answer goes to remember().
    static QString lookup();
    // The same for the relation a statement names ($1, as written), found as the server
    // finds it for the statement.
    static QString lookupByName();
    static BoundParams lookupParams(const QList<unsigned>& oids);
    // Keeps what the lookup answered and returns it by oid.
    QHash<unsigned, TableInfo> remember(const PGresult* answer);
    void forget(unsigned oid) { m_tables.remove(oid); }
    // Whether the relation a statement names was looked up by that name (lookupByName) this
    // login: a result on it then finds its table here without a request.
    bool askedByName(const QString& relation) const { return m_askedNames.contains(relation); }
    void lookedUpByName(const QString& relation) { m_askedNames.insert(relation); }

    // Whether a statement's relation and functions let it be read by a plan (ReadingPlan),
    // as the server answered before; by the plan's relation and function names.
    std::optional<bool> planAllowed(const QString& key) const;
    void rememberPlan(const QString& key, bool allowed) { m_plans.insert(key, allowed); }
    void forgetPlan(const QString& key) { m_plans.remove(key); }

private:
    QHash<unsigned, TableInfo> m_tables;
    QHash<QString, bool> m_plans;
    QSet<QString> m_askedNames;
};

} // namespace engine
