#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

// Waits for a widget to be painted in a given condition: after the next paint event of
// `target` for which `ready()` holds has been handled (the paint and whatever the same
// update does after it), calls `done()` once. pgteszt's programs and the Qt peer stamp their
// "first screen painted" moments the same way through it.
class PaintWatch : public QObject {
    Q_OBJECT
public:
    PaintWatch(QWidget* target, std::function<bool()> ready, std::function<void()> done,
               QObject* parent = nullptr);
    bool fired() const { return m_fired; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_target;
    std::function<bool()> m_ready;
    std::function<void()> m_done;
    bool m_armed = true;
    bool m_fired = false;
};

// Nanoseconds on the monotonic clock (comparable between processes on one machine).
qint64 monotonicNs();
