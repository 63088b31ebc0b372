/*
 * Filters the target's events until a paint finds the condition true, then reports from a zero
 * timer.
 */
#include "PaintWatch.h"

#include <QEvent>
#include <QTimer>
#include <chrono>

PaintWatch::PaintWatch(QWidget* target, std::function<bool()> ready, std::function<void()> done,
                       QObject* parent)
    : QObject(parent), m_target(target), m_ready(std::move(ready)), m_done(std::move(done))
{
    // The filter sees an event before the target does, so the paint itself is still to come when
    // eventFilter runs.
    target->installEventFilter(this);
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (m_armed && watched == m_target && event->type() == QEvent::Paint && m_ready()) {
        // Disarmed at once, so a second paint before the timer runs cannot call m_done twice.
        m_armed = false;
        // The stamp belongs after the paint: a zero timer runs once the update is through.
        QTimer::singleShot(0, this, [this] {
            m_fired = true;
            if (m_target)
                m_target->removeEventFilter(this);
            m_done();
        });
    }
    return QObject::eventFilter(watched, event);
}

qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
