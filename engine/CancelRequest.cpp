/*
 * Sends a cancel for a running statement from a detached thread, so the caller is not held up by
 * the network. The constructor starts the thread, which records the outcome in a shared Progress;
 * the other methods read it under its mutex. State leaves Sending once and then stays as it is.
 */
#include "CancelRequest.h"

#include "EngineLog.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine {

struct CancelRequest::Progress {
    enum class State { Sending, Delivered, Failed };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Sending;
};

CancelRequest::CancelRequest(PGconn* link) : m_progress(std::make_shared<Progress>())
{
    // Taken before the thread starts, while the link is there; PQcancel then needs only this
    // object.
    PgCancelPtr cancel(link ? PQgetCancel(link) : nullptr);
    if (!cancel) {
        // No lock needed: no thread shares the progress yet.
        m_progress->state = Progress::State::Failed;
        return;
    }
    // The thread keeps the progress and the cancel object alive for as long as it runs,
    // which may be longer than the link or this request (a server that never answers).
    std::thread([progress = m_progress, cancel = std::move(cancel)] {
        char message[256] = {};
        // Success means the request was dispatched, not that the statement stopped.
        const bool sent = PQcancel(cancel.get(), message, sizeof message);
        if (!sent)
            qCDebug(lcEngine).noquote() << "cancel failed:" << QString::fromUtf8(message).trimmed();
        {
            const std::lock_guard lock(progress->mutex);
            progress->state = sent ? Progress::State::Delivered : Progress::State::Failed;
        }
        progress->changed.notify_all();
    }).detach();
}

bool CancelRequest::delivered() const
{
    const std::lock_guard lock(m_progress->mutex);
    return m_progress->state == Progress::State::Delivered;
}

bool CancelRequest::failed() const
{
    const std::lock_guard lock(m_progress->mutex);
    return m_progress->state == Progress::State::Failed;
}

bool CancelRequest::waitDelivered(std::chrono::milliseconds bound) const
{
    std::unique_lock lock(m_progress->mutex);
    // The predicate covers an outcome recorded before the wait began, and spurious wakeups. A
    // failure ends the wait early; running out of time also returns false.
    m_progress->changed.wait_for(lock, bound, [&] { return m_progress->state != Progress::State::Sending; });
    return m_progress->state == Progress::State::Delivered;
}

} // namespace engine
