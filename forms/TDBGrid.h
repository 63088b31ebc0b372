#pragma once

#include "DBGridDelegate.h"
#include "DBGridParts.h"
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
class TDBGrid : public TControl, private DBGridParts {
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
    bool EditorMode() const override { return m_editor != nullptr; }
    DBGridEditor* Editor() const { return m_editor; }
    QTableView* View() const override;
    DBGridModel* Model() const override { return m_model; }
    bool ShowsSelection() const override;

    QWidget* FocusWidget() override;
    void ChangeScale(int m, int d) override;
    void Loaded() override;

    // The system beep for a refused character; counted so that a test can observe it.
    static void Beep();
    static int BeepCount();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void FontChanged() override;

private:
    class Link;
    friend class Link;

    // What the view, the editor and the indicator ask of the grid (DBGridParts).
    bool HandleKey(QKeyEvent* event, bool fromEditor) override;
    bool CanEditModify() override;
    bool MoveDataSetTo(int row) override;
    bool MoveDataSetBy(int distance) override;
    bool MoveDataSetToEnd(bool last) override;
    bool WriteEditorText() override;
    void SyncCurrent() override;
    void FocusGrid() override { SetFocus(); }
    void EditorOpened(DBGridEditor* editor) override;
    void EditorClosing(QWidget* editor) override;
    void CommitEditor(QWidget* editor) override;
    int CurrentRow() const override;
    bool IsMoving() const override { return m_moving; }

    void UpdateData();                  // the data link's hook; may throw
    void FocusField(TField* field);     // the data link's FocusControl
    void ApplyOptions();
    void ApplyTitleFont();
    void ApplyRowHeight();
    void ModelRebuilt();
    void DataSetStateChanged();
    void FocusChanged(QWidget* old, QWidget* now);
    void ExitGrid();
    bool CanChange() const;             // Insert, Delete, Append may act
    void DeleteCurrent();
    void NextCell(bool forward);
    void SetCurrentCell(int row, int column);
    void ResetEditor();
    bool EditorModified() const;
    int FirstColumn() const;
    int LastColumn() const;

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
