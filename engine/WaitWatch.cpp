#include "WaitWatch.h"

#include <utility>

namespace engine {

namespace {

// The chain of sessions the waiting one waits for, followed through the sessions they wait
// for in turn; the first session of it that is not the program's own. The process ids are
// the program's own numbers, written into the text as numbers.
QByteArray question(int waitingPid, int otherPid)
{
    const QByteArray waiting = QByteArray::number(waitingPid);
    const QByteArray other = QByteArray::number(otherPid);
    return "WITH RECURSIVE chain(pid, depth) AS ("
           "   SELECT p, 1 FROM pg_catalog.unnest(pg_catalog.pg_blocking_pids(" + waiting + ")) AS p"
           " UNION"
           "   SELECT p, c.depth + 1 FROM chain c"
           "   CROSS JOIN LATERAL pg_catalog.unnest(pg_catalog.pg_blocking_pids(c.pid)) AS p"
           "   WHERE c.depth < 16 AND c.pid <> " + other + ")"
           " SELECT coalesce((SELECT a.wait_event_type = 'Lock' FROM pg_catalog.pg_stat_activity a"
           "                  WHERE a.pid = " + waiting + "), false),"
           "        EXISTS (SELECT FROM chain WHERE pid = " + other + "),"
           "        b.pid, b.query"
           " FROM (SELECT) AS one LEFT JOIN LATERAL ("
           "   SELECT c.pid, a.query FROM chain c"
           "   LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = c.pid"
           "   WHERE c.pid NOT IN (" + waiting + ", " + other + ") ORDER BY c.depth LIMIT 1) AS b ON true";
}

} // namespace

void WaitWatch::ask()
{
    if (!m_other || busy() || m_broken)
        return;
    const PGTransactionStatusType state = PQtransactionStatus(m_other);
    if (state != PQTRANS_IDLE && state != PQTRANS_INTRANS)
        return;
    m_inTransaction = state == PQTRANS_INTRANS;
    // A transaction keeps the first view of the sessions it took; the snapshot is cleared so
    // the answer tells the present.
    const QByteArray ask = "SELECT pg_catalog.pg_stat_clear_snapshot(); "
                           + question(PQbackendPID(m_waiting), PQbackendPID(m_other));
    m_answer.reset();
    if (send(m_inTransaction ? "SAVEPOINT pgteszt_watch; " + ask + "; RELEASE SAVEPOINT pgteszt_watch" : ask))
        m_phase = Phase::Asking;
}

bool WaitWatch::send(const QByteArray& sql)
{
    if (!PQsendQuery(m_other, sql.constData())) {
        m_broken = PQstatus(m_other) == CONNECTION_BAD;
        return false;
    }
    m_wantsWrite = PQflush(m_other) == 1;
    return true;
}

int WaitWatch::socket() const
{
    return m_other ? PQsocket(m_other) : -1;
}

void WaitWatch::take(const PGresult* result)
{
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1 || PQnfields(result) != 4)
        return;   // the snapshot's clearing answers too: only the question's row counts
    Inquiry inquiry;
    inquiry.report.lockWait = PQgetvalue(result, 0, 0)[0] == 't';
    inquiry.waitsForOwnLink = PQgetvalue(result, 0, 1)[0] == 't';
    if (!PQgetisnull(result, 0, 2)) {
        inquiry.report.holderPid = QByteArray(PQgetvalue(result, 0, 2)).toInt();
        inquiry.report.holderQuery = QString::fromUtf8(PQgetvalue(result, 0, 3));
    }
    m_answer = inquiry;
}

std::optional<WaitWatch::Inquiry> WaitWatch::poll()
{
    if (!busy())
        return std::nullopt;
    if (m_wantsWrite) {
        const int flushed = PQflush(m_other);
        m_wantsWrite = flushed == 1;
        if (flushed < 0) {
            m_broken = true;
            return std::nullopt;
        }
    }
    if (!PQconsumeInput(m_other)) {
        m_broken = true;
        return std::nullopt;
    }
    while (!PQisBusy(m_other)) {
        PgResultPtr result(PQgetResult(m_other));
        if (result) {
            take(result.get());
            continue;
        }
        // The whole request has answered.
        if (m_inTransaction && PQtransactionStatus(m_other) == PQTRANS_INERROR) {
            // The question failed inside its savepoint: undo it, then the link is free.
            m_answer.reset();
            if (m_phase == Phase::Undoing
                || !send("ROLLBACK TO SAVEPOINT pgteszt_watch; RELEASE SAVEPOINT pgteszt_watch")) {
                m_broken = true;
                m_phase = Phase::Idle;
                return std::nullopt;
            }
            m_phase = Phase::Undoing;
            return std::nullopt;
        }
        m_phase = Phase::Idle;
        return std::exchange(m_answer, std::nullopt);
    }
    return std::nullopt;
}

} // namespace engine
