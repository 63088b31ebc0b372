#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace engine {

// The reading link's rest: where the administrator limits how long a session may stay idle
// in a transaction (idle_in_transaction_session_timeout), the server ends the whole session
// once the reading transaction has waited that long for the next read. This timer, armed
// again after every request on the link, calls `rest` once the link has been idle for half
// the limit (the server's clock starts a moment before the answer reaches the program), so
// the transaction can end first. A link that is busy then is tried again a little later.
class ReadingRest {
public:
    ReadingRest(std::chrono::milliseconds limit, std::function<void()> rest);
    ReadingRest(const ReadingRest&) = delete;
    ReadingRest& operator=(const ReadingRest&) = delete;

    // Whether the server has a limit to keep to.
    bool applies() const { return m_limit.count() > 0; }
    // A request on the link has ended: the idle time starts now.
    void requestEnded();
    // The link was busy when the rest was due: again in a tenth of the time.
    void later();

private:
    std::chrono::milliseconds m_limit;
    QTimer m_timer;
};

} // namespace engine
