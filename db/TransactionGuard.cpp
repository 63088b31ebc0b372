/*
 * Makes a group of statements undoable as a unit. The constructor opens a transaction or, inside a
 * running one, a savepoint; commit() keeps the work, and otherwise the destructor undoes it.
 */
#include "TransactionGuard.h"

#include "TDatabase.h"
#include "ThroughEngine.h"
#include "engine/Connection.h"

namespace {
const QString kSavepoint = QStringLiteral("pgteszt_update_sql");
}

TransactionGuard::TransactionGuard(TDatabase* database)
    : m_database(database), m_own(!database->InTransaction())
{
    if (m_own)
        m_database->StartTransaction();
    else
        run(QStringLiteral("SAVEPOINT ") + kSavepoint);
}

TransactionGuard::~TransactionGuard()
{
    // Without a handle there is no connection to send the undo through.
    if (m_done || !m_database || !m_database->Handle())
        return;
    try {
        if (m_own) {
            m_database->Rollback();
        } else {
            // Rolling back to a savepoint leaves it defined, so it is released as well.
            run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            run(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        }
    } catch (...) {
        // Undoing runs while another error is on its way: that one is the user's.
    }
}

void TransactionGuard::commit()
{
    if (m_own)
        m_database->Commit();
    else
        run(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
    // Reached only when the commit did not throw; otherwise the destructor still undoes.
    m_done = true;
}

void TransactionGuard::run(const QString& sql)
{
    throughEngine([&] { (void)m_database->Handle()->execute(sql); },
                  [&](const engine::EngineError& e) {
                      if (m_database)
                          m_database->EngineErrorOccurred(e);
                  });
}
