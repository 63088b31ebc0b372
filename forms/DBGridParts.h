#pragma once

class DBGridEditor;
class DBGridModel;
class QKeyEvent;
class QTableView;
class QWidget;

// What the grid's own parts (its view, its cell editor and delegate, its indicator) ask of
// the grid: what they show, the moves they make on the user's behalf, the editor's life and
// the keys the grid takes itself. TDBGrid implements it and hands it to the parts it makes;
// none of it is the grid's public face.
class DBGridParts {
public:
    // --- what the parts show
    virtual DBGridModel* Model() const = 0;
    virtual QTableView* View() const = 0;
    virtual bool EditorMode() const = 0;            // a cell's in-place editor is open
    // The current record's row in the view (0 for the blank row).
    virtual int CurrentRow() const = 0;
    virtual bool IsMoving() const = 0;              // the data set is moving: the view does not follow
    // Whether the current cell is painted as selected: while the focus is in the grid, or
    // always with dgAlwaysShowSelection.
    virtual bool ShowsSelection() const = 0;

    // --- what the parts do
    // Keys the grid handles itself (Insert, Ctrl+Delete, Down on the last row, Esc, Enter,
    // Tab, Ctrl+Home, Ctrl+End). Returns whether the key was taken.
    virtual bool HandleKey(QKeyEvent* event, bool fromEditor) = 0;
    // Whether the open cell's text may change now: the field accepts changes and either a
    // row is pending or the data source's AutoEdit starts an edit now.
    virtual bool CanEditModify() = 0;
    // The user moves to another row: the data set moves first (settling the pending row).
    // The view does not follow during the move. Returns whether the data set moved.
    virtual bool MoveDataSetTo(int row) = 0;
    // A move by rows (settling first); past the first or last row nothing moves, but the
    // data set knows it is at its beginning or end. Returns false when the move failed.
    virtual bool MoveDataSetBy(int distance) = 0;
    // To the first or the last row (settling first). Returns false when the move failed.
    virtual bool MoveDataSetToEnd(bool last) = 0;
    // Writes the open cell's typed text into its field; errors go to the error box.
    virtual bool WriteEditorText() = 0;
    // Makes the view's current cell the data set's current record.
    virtual void SyncCurrent() = 0;
    virtual void FocusGrid() = 0;                   // the grid takes the focus
    virtual void EditorOpened(DBGridEditor* editor) = 0;
    virtual void EditorClosing(QWidget* editor) = 0;
    // Called by the view when Qt closes the editor of a cell it leaves.
    virtual void CommitEditor(QWidget* editor) = 0;

protected:
    ~DBGridParts() = default;
};
