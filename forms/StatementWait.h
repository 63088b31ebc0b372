#pragma once

#include "engine/WaitObserver.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QLabel;

// What the user sees while a statement does not answer: the wait cursor at once, after about
// a second a small modal box saying so (and what the statement waits for, where the server
// says) with a Cancel button that Esc also chooses. Until the statement ends no input
// reaches any other window, and input queued meanwhile is dropped, not delivered later:
// the windows take no input while a statement runs. The end of the session cancels the
// statement.
class StatementWait : public QObject, public engine::WaitObserver {
    Q_OBJECT

public:
    StatementWait();
    ~StatementWait() override;

    void waitStarted() override;
    bool stillWaiting(std::chrono::milliseconds elapsed, const engine::WaitReport* report) override;
    void waitFinished() noexcept override;

    // The box's text for what the server said.
    static QString Text(const engine::WaitReport* report);
    static constexpr int BoxAfterMs = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToBox(QObject* object) const;
    void showBox();

    QPointer<QDialog> m_box;
    QLabel* m_text = nullptr;
    bool m_waiting = false;
    bool m_cancel = false;
};
