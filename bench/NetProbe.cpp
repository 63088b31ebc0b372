// pgteszt's user actions over a network: the program's own main window and its four menu
// commands, offscreen, connected through the network proxy (tests/support/netproxy.py; the
// alias in PGTESZT_ENGINE_CONFIG points at it). Each action is timed from the user's step to
// its result shown (the events it set off handled, the paint included), and its round trips
// are read from the proxy's control line (PGTESZT_NETPROXY_CONTROL: its port): the waits of
// both links together, as the user waits for them.
//
//   pgteszt-bench-net [WINDOWS]       (a comma list of list,record,update1,updateall; default all)
//
// Prints key=value lines, <action>_ms and <action>_rt, for the actions:
//   login             the main window's login, from its OK to both links set up
//   first_window      "1. Lista " right after the login
//   open_list         "1. Lista " again; then in it: beyond (PageDown until rows not read
//                     yet are needed), ctrl_end, ctrl_home
//   open_record       "2. Standard manipulation"; then in it: edit (Edit, the row re-read),
//                     post_first, post_later (Post of a first and a second edit), insert
//                     (Post of a new row), delete (that row), refresh
//   open_update1, update1_select, update1_update     "3. Data Update 1 record" and its buttons
//   open_updateall, updateall_select, updateall_update   "4. Data Update 'all'" and its buttons
// The login is answered with PGPASSWORD. An error box ends the probe with its text.
#include "PaintWatch.h"
#include "PressKey.h"
#include "ProbeStart.h"
#include "ProxyControl.h"
#include "ShowHook.h"

#include "db/TField.h"
#include "db/TQuery.h"
#include "forms/TApplication.h"
#include "forms/TButton.h"
#include "forms/TDBGrid.h"
#include "shell/menu.h"
#include "windows/U_update.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// An error box means the action failed: its times would mean nothing.
class ErrorBoxes : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                std::fprintf(stderr, "net probe: %s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
                std::_Exit(3);
            }
        return QObject::eventFilter(watched, event);
    }
};

class Probe {
public:
    explicit Probe(int controlPort) : m_net(controlPort) {}

    bool connected() const { return m_net.isOpen(); }

    // The clock and the counts start now.
    void start()
    {
        if (!m_net.reset())
            fail("the proxy did not reset its counts");
        m_start = monotonicNs();
    }

    // Handles events until `done` holds (what the action set off, the paint included), then
    // prints the time since start() and the round trips, both links' waits together.
    void stop(const char* key, const std::function<bool()>& done = {})
    {
        QCoreApplication::processEvents();
        while (done && !done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = double(monotonicNs() - m_start) / 1e6;
        const int roundTrips = m_net.roundTrips();
        if (roundTrips < 0)
            fail("the proxy did not give its counts");
        std::printf("%s_ms=%.3f\n%s_rt=%d\n", key, ms, key, roundTrips);
        std::fflush(stdout);
    }

    void measure(const char* key, const std::function<void()>& action, const std::function<bool()>& done = {})
    {
        start();
        if (!Application->Protect(action))
            fail(key);
        stop(key, done);
    }

    // Runs a menu command of the main window; `steps` run inside its window once it is shown
    // and painted, then the window closes. The opening is measured as `openKey`.
    template <class T>
    void inWindow(void (TMenuMain::*command)(QObject*), const char* openKey, const std::function<void(T*)>& steps)
    {
        bool ran = false;
        ShowHook<T> hook([&](T* window) {
            QTimer::singleShot(0, window, [&, window] {
                stop(openKey);
                steps(window);
                ran = true;
                window->Close();
            });
        });
        qApp->installEventFilter(&hook);
        start();
        Application->Protect([&] { (MenuMain->*command)(nullptr); });
        qApp->removeEventFilter(&hook);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ran)
            fail(openKey);
    }

    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "net probe: %s failed\n", what);
        std::_Exit(1);
    }

private:
    ProxyControl m_net;
    qint64 m_start = 0;
};

void click(TButton* button)
{
    button->Button()->click();
}

} // namespace

int main(int argc, char** argv)
{
    // The program takes no command line: the windows to visit are read before it starts.
    const QStringList windows =
        QString::fromLocal8Bit(argc > 1 ? argv[1] : "list,record,update1,updateall").split(u',');
    TApplication app(argc, argv);
    app.Initialize();
    ErrorBoxes errors;
    app.installEventFilter(&errors);
    // Whatever goes wrong, never wait forever.
    QTimer::singleShot(300000, [] {
        std::fprintf(stderr, "net probe: a step did not finish in time\n");
        std::_Exit(2);
    });

    Probe probe(qEnvironmentVariableIntValue("PGTESZT_NETPROXY_CONTROL"));
    if (!probe.connected()) {
        std::fprintf(stderr, "net probe: no proxy control line (PGTESZT_NETPROXY_CONTROL)\n");
        return 1;
    }

    // The main window, its connection opened by its FormCreate: the login is the wait from
    // the user's OK to the connection open.
    if (const int failed = startMainWindow([&] { probe.start(); }, [&] { probe.stop("login"); }))
        return failed;

    probe.inWindow<TList>(&TMenuMain::Lista1Click, "first_window", [](TList*) {});
    if (windows.contains(QLatin1String("list"))) {
        probe.inWindow<TList>(&TMenuMain::Lista1Click, "open_list", [&](TList* w) {
            QTableView* view = w->DBGrid1->View();
            TQuery* query = w->Query1;
            const int known = query->BufferedCount();
            probe.measure("beyond", [&] {
                for (int i = 0; i < 1000 && query->BufferedCount() == known; ++i)
                    pressKey(view, Qt::Key_PageDown);
            });
            probe.measure("ctrl_end", [&] { pressKey(view, Qt::Key_End, Qt::ControlModifier); },
                          [&] { return !query->CanFetchMore() && query->CurrentIndex() == query->BufferedCount() - 1; });
            probe.measure("ctrl_home", [&] { pressKey(view, Qt::Key_Home, Qt::ControlModifier); },
                          [&] { return query->CurrentIndex() == 0; });
        });
    }
    if (windows.contains(QLatin1String("record"))) {
        probe.inWindow<TSDT1R_M>(&TMenuMain::StdmanipulationClick, "open_record", [&](TSDT1R_M* w) {
            TQuery* query = w->Query1;
            TField* tempLo = query->FieldByName(QStringLiteral("temp_lo"));
            auto browsing = [query] { return query->State() == DB::dsBrowse; };
            probe.measure("edit", [&] { query->Edit(); });
            tempLo->SetAsInteger(tempLo->IsNull() ? 1 : tempLo->AsInteger() + 1);
            probe.measure("post_first", [&] { query->Post(); }, browsing);
            query->Next();
            query->Edit();
            tempLo->SetAsInteger(tempLo->IsNull() ? 1 : tempLo->AsInteger() + 1);
            probe.measure("post_later", [&] { query->Post(); }, browsing);
            query->Insert();
            query->FieldByName(QStringLiteral("city"))->SetAsString(QStringLiteral("Eger"));
            probe.measure("insert", [&] { query->Post(); }, browsing);
            probe.measure("delete", [&] { query->Delete(); });
            probe.measure("refresh", [&] { query->Refresh(); });
        });
    }
    if (windows.contains(QLatin1String("update1"))) {
        probe.inWindow<TDATAUpdate>(&TMenuMain::Mindenadattrlse1Click, "open_update1", [&](TDATAUpdate* w) {
            probe.measure("update1_select", [&] { click(w->BitBtn1); });
            probe.measure("update1_update", [&] { click(w->Button1); });
        });
    }
    if (windows.contains(QLatin1String("updateall"))) {
        probe.inWindow<Tn_Update>(&TMenuMain::Tbszrsrrls1Click, "open_updateall", [&](Tn_Update* w) {
            probe.measure("updateall_select", [&] { click(w->Button1); });
            probe.measure("updateall_update", [&] { click(w->Button2); });
        });
    }

    delete MenuMain;
    return 0;
}
