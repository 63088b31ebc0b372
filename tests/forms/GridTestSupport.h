#pragma once

// What the tests of the grid's users (its own tests and the windows') do to a grid alike.

class QWidget;
class TDBGrid;

// A left click on a record's cell; the record must be on the grid's screen (the test fails
// otherwise).
void clickCell(TDBGrid* grid, int record, int column);

// Delivers what is posted and paints the widget's window at once, so that whatever a paint
// or a posted event would do (read rows for the screen, show a dialog) has been done before
// a check that it did not happen.
void paintNow(QWidget* widget);
