#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <utility>

namespace engine {

// The statements prepared on one link, by their text and what their parameters follow
// (the table and its columns' types: the server fixes the parameters' types when it
// prepares, so the same text over other types is another statement). A statement is
// prepared in the same request that first runs it, and kept once the server took it.
//
// A link whose prepared statement the server does not know (a connection pooler that hands
// the program another server connection between transactions, or a DISCARD) prepares
// nothing more: its statements then run unnamed, which works wherever the link is taken.
class PreparedStatements {
public:
    // The name `sql` over `types` runs under; empty when it is not prepared.
    QByteArray nameOf(const QString& sql, const QByteArray& types) const;
    // A fresh name to prepare it under in the coming request; empty when this link prepares
    // no more (past the number kept, or the server forgets what it prepared).
    QByteArray newName(const QString& sql, const QByteArray& types);
    // The server prepared it under `name`.
    void prepared(const QString& sql, const QByteArray& types, const QByteArray& name);
    // After a statement failed with `sqlState`: true when it was prepared and the server no
    // longer runs it as such (the table changed under it, or it is gone); it is forgotten,
    // and may be sent again.
    bool forgetStale(const QString& sql, const QByteArray& types, const QString& sqlState);
    bool preparesNoMore() const { return m_unnamedOnly; }

private:
    // Looked up on every change, so the key is the text as it comes, without encoding it.
    QHash<std::pair<QByteArray, QString>, QByteArray> m_names;
    quint64 m_number = 0;
    QByteArray m_prefix;
    bool m_unnamedOnly = false;
};

} // namespace engine
