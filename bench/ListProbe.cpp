// pgteszt's list window, timed the way the user meets it: the program's own main window
// (TMenuMain, whose FormCreate opens the connection with the login) and its menu command
// "1. Lista " (Lista1Click: construct the window, ShowModal, Release). Offscreen
// (QT_QPA_PLATFORM=offscreen), stamped after paints the same way as the Qt peer:
//   open_ms       menu command to the first screen of rows painted
//   last_ms       Ctrl+End to the last rows painted
//   home_ms       Ctrl+Home to the first rows painted again
//   hwm_open_kib, hwm_last_kib, hwm_home_kib   peak resident memory after each step
//   rows_held_after_last                      rows the data set holds after Ctrl+End
//   rows_after_last, bar_rows_after_last      rows the grid knows of, and its scroll bar's extent,
//                                             once the count that follows the last screen came
// The login is answered with PGPASSWORD; the engine's alias comes from PGTESZT_ENGINE_CONFIG.
#include "PaintWatch.h"
#include "ProcessMemory.h"
#include "PressKey.h"
#include "ProbeStart.h"
#include "ShowHook.h"

#include "db/TQuery.h"
#include "forms/DBGridModel.h"
#include "forms/TApplication.h"
#include "forms/TDBGrid.h"
#include "shell/menu.h"
#include "windows/u_list.h"

#include <QScrollBar>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    if (const int failed = startMainWindow())
        return failed;

    // Whatever goes wrong, never wait forever.
    QTimer::singleShot(300000, [] {
        std::fprintf(stderr, "list probe: a step did not finish in time\n");
        std::_Exit(2);
    });

    QTextStream out(stdout);
    bool complete = false;
    const qint64 start = monotonicNs();
    // The menu command; the measuring steps are set up as its window is shown.
    ShowHook<TList> hook([&](TList* window) {
        QTableView* view = window->DBGrid1->View();
        QAbstractItemModel* model = view->model();
        // The grid's view holds a screenful; its records are the data set's.
        DBGridModel* records = window->DBGrid1->Model();
        TQuery* query = window->Query1;
        auto atRow = [view, records, query](bool last) {
            const int rows = records->RecordCount();
            const QModelIndex current = view->currentIndex();
            if (rows == 0 || !current.isValid())
                return false;
            if (!last)
                return records->RecordOf(current.row()) == 0;
            return !query->CanFetchMore() && records->RecordOf(current.row()) == rows - 1;
        };
        // 1. The first screen; then 2. Ctrl+End; then 3. Ctrl+Home; then close.
        new PaintWatch(view->viewport(), [model] { return model->rowCount() > 0; }, [&, window, view, atRow, records, query] {
            out << "open_ms=" << double(monotonicNs() - start) / 1e6 << '\n'
                << "hwm_open_kib=" << ProcessMemory::peakResidentKiB() << '\n';
            const qint64 endPressed = monotonicNs();
            new PaintWatch(view->viewport(), [atRow] { return atRow(true); }, [&, window, view, atRow, endPressed, query, records] {
                out << "last_ms=" << double(monotonicNs() - endPressed) / 1e6 << '\n'
                    << "hwm_last_kib=" << ProcessMemory::peakResidentKiB() << '\n'
                    << "rows_held_after_last=" << window->Query1->HeldCount() << '\n';
                // The count comes after the last rows are painted: the rows the grid knows and
                // its scroll bar are checked once it has come (not timed).
                auto* counted = new QTimer(window);
                QObject::connect(counted, &QTimer::timeout, window, [&, window, view, atRow, query, records, counted] {
                    if (!query->RowCountKnown())
                        return;
                    counted->stop();
                    counted->deleteLater();
                    out << "rows_after_last=" << records->RecordCount() << '\n'
                        // The scroll bar's extent: its range plus one page.
                        << "bar_rows_after_last="
                        << view->verticalScrollBar()->maximum() + view->verticalScrollBar()->pageStep() << '\n';
                    const qint64 homePressed = monotonicNs();
                    new PaintWatch(view->viewport(), [atRow] { return atRow(false); }, [&, window, homePressed] {
                        out << "home_ms=" << double(monotonicNs() - homePressed) / 1e6 << '\n'
                            << "hwm_home_kib=" << ProcessMemory::peakResidentKiB() << '\n';
                        complete = true;
                        window->Close();
                    }, window);
                    pressKey(view, Qt::Key_Home, Qt::ControlModifier);
                });
                counted->start(1);
            }, window);
            pressKey(view, Qt::Key_End, Qt::ControlModifier);
        }, window);
    });
    app.installEventFilter(&hook);
    const bool ran = Application->Protect([&] { MenuMain->Lista1Click(MenuMain->Lista1); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out.flush();
    delete MenuMain;
    return ran && complete ? 0 : 1;
}
