// Qt's own answer to "show this select in a table": a QSqlQueryModel in a QTableView over
// Qt's PostgreSQL driver. Connects (from the PG* environment, as libpq does), then times
// from setQuery to the first screen of rows painted, and reports its peak memory.
//
//   pgteszt-bench-qtmodel            (QT_QPA_PLATFORM=offscreen; PGHOST... set)
// Prints key=value lines: open_ms, hwm_open_kib, rows_in_model.
#include "PaintWatch.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Every connection setting comes from the PG* environment (libpq's defaults).
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
    if (!db.open()) {
        err << "qtmodel: cannot connect: " << db.lastError().text() << '\n';
        return 1;
    }
    const QString statement = QStringLiteral("SELECT city, temp_lo, temp_hi, datum FROM teszt\r\nORDER BY datum;");

    QTableView view;
    view.resize(361, 273);
    auto* model = new QSqlQueryModel(&view);

    const qint64 start = monotonicNs();
    model->setQuery(statement, db);
    if (model->lastError().isValid()) {
        err << "qtmodel: " << model->lastError().text() << '\n';
        return 1;
    }
    view.setModel(model);
    view.show();

    int status = 1;
    PaintWatch watch(
        view.viewport(), [&] { return model->rowCount() > 0; },
        [&] {
            const qint64 painted = monotonicNs();
            out << "open_ms=" << double(painted - start) / 1e6 << '\n'
                << "hwm_open_kib=" << ProcessMemory::peakResidentKiB() << '\n'
                << "rows_in_model=" << model->rowCount() << '\n';
            out.flush();
            status = 0;
            app.quit();
        });
    app.exec();
    return status;
}
