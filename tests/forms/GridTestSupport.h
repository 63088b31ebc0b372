#pragma once

// What the tests of the grid's users (its own tests and the windows') do to a grid alike.

class TDBGrid;

// A left click on a record's cell; the record must be on the grid's screen (the test fails
// otherwise).
void clickCell(TDBGrid* grid, int record, int column);
