/*
 * Drives the program's real windows from inside the test process and turns what they show into
 * short strings for comparison. A modal window keeps its caller waiting, so each helper is armed
 * beforehand (an event filter, a polling timer or a window script) and acts from the event loop
 * that runs meanwhile. runWindow goes through runMenuCommand, and expectedTable rebuilds the table
 * that tableRows reads. The watchdog alone has its own thread, so it can end the process while the
 * GUI thread is stuck.
 */
#include "ReliabilitySupport.h"

#include "tests/support/TestTime.h"

#include "db/TQuery.h"
#include "forms/TApplication.h"
#include "forms/TButton.h"
#include "forms/TForm.h"
#include "forms/TLoginDialog.h"
#include "forms/TMenuItem.h"
#include "shell/menu.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// ---------------------------------------------------------------- Watchdog

Watchdog::Watchdog(const char* what, int seconds)
{
    // The name is copied because the thread reads it later, and a null pointer must not reach
    // std::string.
    const std::string name = what ? what : "a step";
    // The limit is computed in milliseconds; the division drops any part of a second.
    seconds = TestTime::limit(seconds * 1000) / 1000;
    m_thread = std::thread([this, name, seconds] {
        std::unique_lock lock(m_mutex);
        // The wait returns the predicate's value, so a spurious wakeup does not count as the end,
        // and a flag set before the wait began is seen at once.
        if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            std::fprintf(stderr, "FAIL! %s did not finish within %d s: the program hangs\n", name.c_str(), seconds);
            std::fflush(stderr);
            // _Exit runs no destructors or exit handlers, which might themselves block on the
            // stuck thread; hence the explicit flush before it.
            std::_Exit(3);
        }
    });
}

Watchdog::~Watchdog()
{
    {
        // Set under the mutex, the flag cannot change between the thread's check and its sleep.
        // Otherwise the notification could be lost and the join would last until the timeout.
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

// ---------------------------------------------------------------- LoginAnswerer

LoginAnswerer::LoginAnswerer(QString password)
    : m_password(std::move(password))
{
    // A filter on the application object sees the events of every object in the GUI thread, so the
    // QApplication must exist before this object.
    qApp->installEventFilter(this);
}

LoginAnswerer::~LoginAnswerer()
{
    qApp->removeEventFilter(this);
}

bool LoginAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<TLoginDialog*>(watched)) {
            // Recorded before anything is typed, and only as empty or filled, so the password
            // itself never lands in the test's output.
            shown << QStringLiteral("%1|%2|%3").arg(dialog->DatabaseLabel()->text(),
                                                    dialog->UserNameEdit()->text(),
                                                    dialog->PasswordEdit()->text().isEmpty() ? QStringLiteral("empty")
                                                                                             : QStringLiteral("filled"));
            QTimer::singleShot(0, this, &LoginAnswerer::act);
        }
    return QObject::eventFilter(watched, event);
}

void LoginAnswerer::act()
{
    auto* dialog = qobject_cast<TLoginDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        QTimer::singleShot(10, this, &LoginAnswerer::act);   // its own loop is not running yet
        return;
    }
    if (m_cancelNext) {
        // Cleared before the click, so the request holds for one login only.
        m_cancelNext = false;
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        return;
    }
    // Typed into the password field, one key after the other, as a person does.
    QTest::keyClicks(dialog->PasswordEdit(), m_password);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
}

// ---------------------------------------------------------------- faults

QString faultName(Fault fault)
{
    switch (fault) {
    case Fault::Stop: return QStringLiteral("stop");
    case Fault::Terminate: return QStringLiteral("terminate");
    case Fault::Restart: return QStringLiteral("restart");
    }
    return {};
}

bool injectFault(TestCluster& pg, Fault fault)
{
    switch (fault) {
    case Fault::Stop:
        return pg.stopServer(true);
    case Fault::Terminate:
        // Waits (up to 10 s each) until every backend of vorn is gone.
        return pg.execAdmin(QStringLiteral(
            "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity WHERE usename = 'vorn'"));
    case Fault::Restart:
        return pg.restartServer();
    }
    return false;
}

// ---------------------------------------------------------------- the menu

bool runMenuCommand(TMenuItem* item, const std::function<void(TForm*)>& script)
{
    // The watcher must exist before the trigger, which comes back only after the window's work is
    // over.
    ModalWindowScript watcher(script);
    item->Action()->trigger();   // the menu's own path: OnClick inside the error trap
    // Deferred deletions otherwise wait for the event loop; carried out here, a closed window is
    // gone before the next command looks for one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return watcher.ran();
}

void clickButton(QObject* window, const char* name)
{
    auto* button = window->findChild<TButton*>(QString::fromLatin1(name));
    // QFAIL returns from this function only; the caller carries on with its next step.
    if (!button)
        QFAIL(qPrintable(QStringLiteral("no button ") + QString::fromLatin1(name)));
    QTest::mouseClick(button->Button(), Qt::LeftButton);
}

QString queryState(TQuery* query)
{
    if (!query->Active())
        return QStringLiteral("closed");
    switch (query->State()) {
    case DB::dsEdit: return QStringLiteral("edit");
    case DB::dsInsert: return QStringLiteral("insert");
    default: return QStringLiteral("browse");
    }
}

QString runWindow(const QString& window, const WindowSteps& steps, Dialogs& dialogs,
                  const std::function<QString(TQuery*)>& state)
{
    TMenuItem* command = window == u"list"     ? MenuMain->Lista1
                         : window == u"record" ? MenuMain->Stdmanipulation
                         : window == u"update" ? MenuMain->Mindenadattrlse1
                                               : MenuMain->Tbszrsrrls1;
    // Stays as the answer when the script never runs, and also when the QVERIFY inside the lambda
    // fails, since that leaves only the lambda.
    QString seen = QStringLiteral("no window");
    runMenuCommand(command, [&](TForm* w) {
        auto* query = w->findChild<TQuery*>(window == u"update" ? QStringLiteral("UpdateQuery") : QStringLiteral("Query1"));
        auto* grid = w->findChild<TDBGrid*>(QStringLiteral("DBGrid1"));
        auto* navigator = w->findChild<TDBNavigator*>(QStringLiteral("DBNavigator"));
        QVERIFY(query && grid);
        for (const QString& token : steps.script.split(u' ', Qt::SkipEmptyParts)) {
            if (steps.between)
                steps.between();
            // The test's own handler gets each token first, so it can also replace a built-in one.
            if (steps.own && steps.own(token))
                continue;
            if (token == u"idle")
                QTest::qWait(TestTime::limit(2500));
            else if (token.startsWith(u"click:"))
                clickButton(w, token.mid(6).toLatin1().constData());
            else
                play(token, grid, &dialogs, navigator);
        }
        seen = state ? state(query) : queryState(query);   // before the grid reads on
        // With six demo rows and 200 added by the setup, the result reads like "browse Budapest,
        // 206 rows".
        seen += QStringLiteral(", %1 rows").arg(gridAllRows(grid).size());
    });
    return seen;
}

QStringList titledBoxes(const QStringList& texts, bool patterns)
{
    const QString title = Application->Title() + QStringLiteral(": ");
    QStringList boxes;
    for (const QString& text : texts) {
        // This text already carries its title. As a pattern it is escaped whole, or the question
        // mark in "Delete record?" would make the d optional; other texts stay regular expressions
        // behind an escaped title.
        if (text.startsWith(u"Confirm: "))
            boxes << (patterns ? QRegularExpression::escape(text) : text);
        else
            boxes << (patterns ? QRegularExpression::escape(title) : title) + text;
    }
    return boxes;
}

QStringList tableRows(TestCluster& pg)
{
    // Without the ordering, an updated row could come back in another place and equal tables would
    // differ.
    return pg.rows(QStringLiteral("SELECT ssz, city, temp_lo, temp_hi, datum FROM teszt ORDER BY ssz"));
}

QStringList expectedTable(TestCluster& pg, const QString& setup, const QString& expected)
{
    // This overwrites the table, so callers read the actual rows first. A failed step yields one
    // line that matches no real row, and the comparison fails.
    if (!pg.resetTable() || (!setup.isEmpty() && !pg.exec(setup)) || (!expected.isEmpty() && !pg.exec(expected)))
        return {QStringLiteral("(the expected table could not be made)")};
    return tableRows(pg);
}

WaitBoxAnswer::WaitBoxAnswer(bool cancel, std::function<void()> during)
    : m_cancel(cancel), m_during(std::move(during))
{
    connect(&m_timer, &QTimer::timeout, this, &WaitBoxAnswer::poll);
    m_timer.start(10);
}

void WaitBoxAnswer::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // Until the box is visible and active the timer keeps running, so the key press comes only
    // when the box can take it.
    if (!modal || modal->objectName() != QLatin1String("StatementWait") || !modal->isVisible()
        || QApplication::activeWindow() != modal) {
        return;
    }
    // Stopped first, because the callback may run an event loop and the poll would enter again;
    // one object therefore answers one box.
    m_timer.stop();
    seen.shown = true;
    if (auto* label = modal->findChild<QLabel*>())
        seen.text = label->text();
    if (m_during)
        m_during();
    if (m_cancel)
        QTest::keyClick(modal, Qt::Key_Escape);
}
