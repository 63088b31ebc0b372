#pragma once

#include "DBGridDelegate.h"
#include "TControl.h"
#include "Types.h"

#include <QPointer>
#include <memory>

class DBGridIndicator;
class DBGridModel;
class DBGridView;
class QKeyEvent;
class QTableView;
class TDataSource;
class TField;
class TFont;

Q_MOC_INCLUDE("db/TDataSource.h")

// The data-aware grid: the rows of its data source's data set, one column per field in
// field order, an indicator left of the rows marking the current record (arrow, edit mark,
// insert mark), and an in-place editor per cell. The grid's current row is the data set's
// current record: every move the user makes goes to the data set first (which settles a
// pending row) and the grid follows the data set. Typed text reaches its field when the
// row is posted (through the data link's UpdateData), or earlier when the cell is left.
//
// Every call into the data set from an event goes through the error trap.
class TDBGrid : public TControl {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(Forms::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(TFont* TitleFont READ TitleFont)
    Q_PROPERTY(TDBGridOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    enum TDBGridOption {
        dgEditing = 0x1,
        dgAlwaysShowEditor = 0x2,
        dgTitles = 0x4,
        dgIndicator = 0x8,
        dgColumnResize = 0x10,
        dgColLines = 0x20,
        dgRowLines = 0x40,
        dgTabs = 0x80,
        dgRowSelect = 0x100,
        dgAlwaysShowSelection = 0x200,
        dgConfirmDelete = 0x400,
        dgCancelOnExit = 0x800,
        dgMultiSelect = 0x1000,
    };
    Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
    Q_FLAG(TDBGridOptions)

    static constexpr TDBGridOptions DefaultOptions =
        TDBGridOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
                       | dgTabs | dgConfirmDelete | dgCancelOnExit);
    // Width of the indicator column in pixels.
    static constexpr int IndicatorWidth = 11;

    Q_INVOKABLE explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    Forms::TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(Forms::TBorderStyle style);
    TFont* TitleFont() const { return m_titleFont; }
    TDBGridOptions Options() const { return m_options; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // The field of the current column (nullptr while there is none).
    TField* SelectedField() const;
    // The current column as a field index.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // Whether a cell's in-place editor is open, and the editor.
    bool EditorMode() const { return m_editor != nullptr; }
    DBGridEditor* Editor() const { return m_editor; }
    QTableView* View() const;
    DBGridModel* Model() const { return m_model; }

    QWidget* FocusWidget() override;
    void ChangeScale(int m, int d) override;
    void Loaded() override;

    // The system beep for a refused character; counted so that a test can observe it.
    static void Beep();
    static int BeepCount();

    // --- for the view, the editor and the indicator
    // Keys the grid handles itself (Insert, Ctrl+Delete, Down on the last row, Esc, Enter,
    // Tab, Ctrl+Home, Ctrl+End). Returns whether the key was taken.
    bool HandleKey(QKeyEvent* event, bool fromEditor);
    // Whether the open cell's text may change now: the field accepts changes and either a
    // row is pending or the data source's AutoEdit starts an edit now.
    bool CanEditModify();
    // The user moves to another row: the data set moves first (settling the pending row).
    // The view does not follow during the move. Returns whether the data set moved.
    bool MoveDataSetTo(int row);
    // A move by rows (settling first); past the first or last row nothing moves, but the
    // data set knows it is at its beginning or end. Returns false when the move failed.
    bool MoveDataSetBy(int distance);
    // To the first or the last row (settling first). Returns false when the move failed.
    bool MoveDataSetToEnd(bool last);
    // Writes the open cell's typed text into its field; errors go to the error box.
    bool WriteEditorText();
    // Makes the view's current cell the data set's current record.
    void SyncCurrent();
    void EditorOpened(DBGridEditor* editor);
    void EditorClosing(QWidget* editor);
    // Called by the view when Qt closes the editor of a cell it leaves.
    void CommitEditor(QWidget* editor);
    // The current record's row in the view (0 for the blank row).
    int CurrentRow() const;
    bool IsMoving() const { return m_moving; }
    // Whether the current cell is painted as selected: while the focus is in the grid, or
    // always with dgAlwaysShowSelection.
    bool ShowsSelection() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void FontChanged() override;

private:
    class Link;
    friend class Link;

    void UpdateData();                  // the data link's hook; may throw
    void FocusField(TField* field);     // the data link's FocusControl
    void applyOptions();
    void applyTitleFont();
    void applyRowHeight();
    void modelRebuilt();
    void stateChanged();
    void focusChanged(QWidget* old, QWidget* now);
    void exitGrid();
    bool canChange() const;             // Insert, Delete, Append may act
    void deleteCurrent();
    void nextCell(bool forward);
    void setCurrentCell(int row, int column);
    void resetEditor();
    bool editorModified() const;
    int firstColumn() const;
    int lastColumn() const;

    std::unique_ptr<Link> m_link;
    DBGridModel* m_model;
    DBGridView* m_view;
    DBGridIndicator* m_indicator;
    DBGridDelegate* m_delegate;
    TFont* m_titleFont;
    Forms::TBorderStyle m_borderStyle = Forms::bsSingle;
    TDBGridOptions m_options = DefaultOptions;
    bool m_readOnly = false;
    QPointer<DBGridEditor> m_editor;
    bool m_syncing = false;
    bool m_moving = false;
    bool m_exiting = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::TDBGridOptions)
