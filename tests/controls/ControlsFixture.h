#pragma once

// Shared pieces of the data-aware control tests: a window holding a grid, a navigator and
// an edit box over one query, a watcher that answers the modal boxes (error box, delete
// confirmation) and records what they said, and the user's keys on the grid.

#include "tests/db/DbFixture.h"
#include "tests/forms/GridTestSupport.h"
#include "tests/support/TestCluster.h"

#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "db/TQuery.h"
#include "db/TSession.h"
#include "forms/TApplication.h"
#include "forms/DBGridIndicator.h"
#include "forms/DBGridModel.h"
#include "forms/TDBGrid.h"
#include "forms/TDBNavigator.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <memory>

// The test program's main: the application object first, as in the real program.
#define PGTESZT_CONTROLS_TEST_MAIN(TestClass)                                   \
    int main(int argc, char** argv)                                             \
    {                                                                           \
        TApplication app(argc, argv);                                           \
        TestClass test;                                                         \
        return QTest::qExec(&test, argc, argv);                                 \
    }

// The statements the test windows use.
QStringList listSql();        // the list window's ordered select
QStringList liveSql();        // the record maintenance window's select (no ordering)
QStringList orderedLiveSql(); // the same, ordered by ssz so that tests know the rows' order
// The demo table's rows in ssz order, "city|temp_lo|temp_hi|datum" (an empty last field is NULL).
QStringList demoRows();

// A window with a navigator at the top, a grid below it and an edit box under the grid,
// over one query (database "teszt") through one data source.
class GridWindow {
public:
    GridWindow(const QStringList& sql, bool live, bool autoEdit);
    ~GridWindow();

    // Shows the window, makes it active and puts the focus on the grid.
    bool show();

    std::unique_ptr<QWidget> host;
    TQuery* query;
    TDataSource* source;
    TDBGrid* grid;
    TDBNavigator* navigator;
    QLineEdit* other;
};

// What a modal message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Answers every message box that comes up while it lives: with the next queued answer
// (a button's text), otherwise with the box's default button. Records each box.
class Dialogs : public QObject {
    Q_OBJECT

public:
    Dialogs();
    void answer(const QString& buttonText) { m_answers.append(buttonText); }
    QList<SeenBox> seen;
    QStringList texts() const;

private:
    void poll();
    QTimer m_timer;
    QStringList m_answers;
    QPointer<QWidget> m_handled;
};

// The user's keys, sent where the user's keyboard would go: the open cell's editor, or
// the grid.
QWidget* keyTarget(TDBGrid* grid);
void press(TDBGrid* grid, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void type(TDBGrid* grid, const QString& text);
// The record of the grid's current cell (-1 without one).
int currentRecord(TDBGrid* grid);
// The mark the row indicator shows beside a record on the screen.
DBGridIndicator::Mark markAt(TDBGrid* grid, int record);
// The mouse wheel turned by `notches` (positive: away from the user, up) over the grid's
// cells, or over its vertical scroll bar.
void turnWheel(TDBGrid* grid, int notches, bool overScrollBar = false);
// A click on the vertical scroll bar's arrow (down or up), or on its track below or above
// the thumb.
void clickScrollBar(TDBGrid* grid, bool down, bool track = false);
// The vertical scroll bar's thumb dragged to `fraction` of the track (0: top, 1: bottom) in
// `steps` moves; `release`: let go there.
void dragScrollThumb(TDBGrid* grid, double fraction, int steps, bool release = true);

// What the grid shows: one "a|b|c" line per row on its screen, and one record's cell.
QStringList shownRows(TDBGrid* grid);
QString shownCell(TDBGrid* grid, int record, int column);
QStringList titles(TDBGrid* grid);

// A date as the grid shows and takes it (the user's short date format).
QString shortDate(int year, int month, int day);
