/*
 * Keeps one single-shot timer whose every start replaces a pending one, so steady requests keep
 * putting the callback off.
 */
#include "ReadingRest.h"

#include <algorithm>

namespace engine {

ReadingRest::ReadingRest(std::chrono::milliseconds limit, std::function<void()> rest)
    : m_limit(limit)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);   // a coarse timer may come 5 % late
    QObject::connect(&m_timer, &QTimer::timeout, std::move(rest));
}

void ReadingRest::requestEnded()
{
    if (applies())
        m_timer.start(std::max(m_limit / 2, std::chrono::milliseconds(1)));
}

void ReadingRest::later()
{
    // Whole-number division gives 0 below 20 ms, hence the floor of 1 ms; a limit of 60 s waits 3
    // s.
    if (applies())
        m_timer.start(std::max(m_limit / 20, std::chrono::milliseconds(1)));
}

} // namespace engine
