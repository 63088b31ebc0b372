// pgteszt's list window, timed the way the user meets it. After the login (the connection
// the main window owns, opened as at start-up), runs the menu command's steps: construct
// the window with the main window as owner, ShowModal, Release. Offscreen
// (QT_QPA_PLATFORM=offscreen), stamped after paints the same way as the Qt peer:
//   open_ms       menu command to the first screen of rows painted
//   last_ms       Ctrl+End to the last rows painted
//   home_ms       Ctrl+Home to the first rows painted again
//   hwm_open_kib, hwm_last_kib, hwm_home_kib   peak resident memory after each step
//   rows_held_after_last                      rows the data set holds after Ctrl+End
// The cluster's password comes from PGPASSWORD, the engine's alias from PGTESZT_ENGINE_CONFIG.
#include "PaintWatch.h"
#include "ProcessMemory.h"

#include "db/LoginPrompt.h"
#include "db/TDatabase.h"
#include "forms/TApplication.h"
#include "forms/TDBGrid.h"
#include "u_list.h"

#include <QKeyEvent>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.Initialize();
    const QString password = qEnvironmentVariable("PGPASSWORD");
    LoginPrompt::install([password](const QString&, QString&, QString& typed) {
        typed = password;
        return true;
    });

    // The main window and its connection, as the program has them once the login is done.
    auto* mainWindow = new TForm(nullptr);
    mainWindow->setObjectName(QStringLiteral("MenuMain"));
    mainWindow->SetBounds(192, 107, 430, 375);
    mainWindow->SetCaption(QStringLiteral("Postgres teszt"));
    auto* database = new TDatabase(mainWindow);
    database->setObjectName(QStringLiteral("Test_database"));
    database->SetAliasName(QStringLiteral("teszt"));
    database->SetDatabaseName(QStringLiteral("teszt"));
    database->SetParams({QStringLiteral("USER NAME=vorn")});
    if (!Application->Protect([&] { database->Open(); }))
        return 1;
    mainWindow->Show();
    QCoreApplication::processEvents();

    // Whatever goes wrong, never wait forever.
    QTimer::singleShot(300000, [] {
        std::fprintf(stderr, "list probe: a step did not finish in time\n");
        std::_Exit(2);
    });

    QTextStream out(stdout);
    bool complete = false;
    const qint64 start = monotonicNs();
    const bool ran = Application->Protect([&] {
        List = new TList(mainWindow);
        TList* window = List;
        QTableView* view = window->DBGrid1->View();
        QAbstractItemModel* model = view->model();
        auto atRow = [view, model](bool last) {
            const int rows = model->rowCount();
            if (rows == 0 || model->canFetchMore(QModelIndex()) != !last)
                return last ? false : view->currentIndex().row() == 0;
            return view->currentIndex().row() == (last ? rows - 1 : 0);
        };
        // 1. The first screen; then 2. Ctrl+End; then 3. Ctrl+Home; then close.
        new PaintWatch(view->viewport(), [model] { return model->rowCount() > 0; }, [&, window, view, atRow] {
            out << "open_ms=" << double(monotonicNs() - start) / 1e6 << '\n'
                << "hwm_open_kib=" << ProcessMemory::peakResidentKiB() << '\n';
            const qint64 endPressed = monotonicNs();
            new PaintWatch(view->viewport(), [atRow] { return atRow(true); }, [&, window, view, atRow, endPressed] {
                out << "last_ms=" << double(monotonicNs() - endPressed) / 1e6 << '\n'
                    << "hwm_last_kib=" << ProcessMemory::peakResidentKiB() << '\n'
                    << "rows_held_after_last=" << window->Query1->HeldCount() << '\n';
                const qint64 homePressed = monotonicNs();
                new PaintWatch(view->viewport(), [atRow] { return atRow(false); }, [&, window, homePressed] {
                    out << "home_ms=" << double(monotonicNs() - homePressed) / 1e6 << '\n'
                        << "hwm_home_kib=" << ProcessMemory::peakResidentKiB() << '\n';
                    complete = true;
                    window->Close();
                }, window);
                pressKey(view, Qt::Key_Home, Qt::ControlModifier);
            }, window);
            pressKey(view, Qt::Key_End, Qt::ControlModifier);
        }, window);
        window->ShowModal();
        window->Release();
    });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out.flush();
    database->Close();
    delete mainWindow;
    return ran && complete ? 0 : 1;
}
