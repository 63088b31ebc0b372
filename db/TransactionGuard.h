#pragma once

#include <QPointer>
#include <QString>

class TDatabase;

// A transaction of its own on an open database, or a savepoint inside one already begun:
// what runs before commit() is undone when the scope is left any other way. A link lost
// meanwhile took the transaction with it, and there is nothing left to undo.
class TransactionGuard {
public:
    // Begins (raises EDBEngineError when the server refuses).
    explicit TransactionGuard(TDatabase* database);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // Keeps what was done (raises EDBEngineError when the server refuses).
    void commit();

private:
    void run(const QString& sql);

    QPointer<TDatabase> m_database;
    bool m_own;
    bool m_done = false;
};
