/*
 * Turns a record and column into a real mouse click on the grid's viewport, and makes posted
 * events and painting happen at once.
 */
#include "GridTestSupport.h"

#include "forms/DBGridModel.h"
#include "forms/TDBGrid.h"

#include <QCoreApplication>
#include <QTableView>
#include <QTest>

void clickCell(TDBGrid* grid, int record, int column)
{
    QTableView* view = grid->View();
    const QModelIndex index = grid->Model()->IndexOfRecord(record, column);
    if (!index.isValid()) {
        QTest::qFail(qPrintable(QStringLiteral("record %1 is not on the grid's screen").arg(record)), __FILE__, __LINE__);
        return;
    }
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}

void paintNow(QWidget* widget)
{
    // Posted events first, since they may change what is painted; the second pass delivers what
    // the paint itself posted.
    QCoreApplication::sendPostedEvents();
    widget->window()->repaint();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
