/*
 * Lays a table view over a data set and keeps the two in step. A move by key goes to the data set
 * first, and SyncCurrent then copies the data set's position back into the view; m_moving and
 * m_syncing stop that copy from running inside a move or inside itself. Typed text waits in the
 * open editor until UpdateData puts it in its field, either when the link asks for it or when
 * WriteEditorText does. Calls that can throw run inside DBControlProtect, whose result tells the
 * caller whether to go on.
 */
#include "TDBGrid.h"

#include "ConfirmDelete.h"
#include "DBControlTrap.h"
#include "DBGridDelegate.h"
#include "DBGridIndicator.h"
#include "DBGridModel.h"
#include "DBGridView.h"
#include "TFont.h"
#include "db/TDataLink.h"
#include "db/TDataSet.h"
#include "db/TDataSource.h"
#include "db/TField.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>

namespace {

// One count for the whole process, as Beep and BeepCount are static.
std::atomic<int> beeps{0};

// Null counts as not pending, so callers can pass the model's data set unchecked.
bool isPending(const TDataSet* ds)
{
    return ds && (ds->State() == DB::dsEdit || ds->State() == DB::dsInsert);
}

} // namespace

// The grid's part in posting: the open cell's text goes into its field first, and a
// failed check shows its field.
class TDBGrid::Link : public TDataLink {
public:
    explicit Link(TDBGrid* grid) : m_grid(grid) {}
    // Not wrapped in the trap: an exception from the field has to reach whoever asked for the
    // data, or the post would go on without it.
    void UpdateData() override { m_grid->UpdateData(); }
    void FocusControl(TField* field) override { m_grid->FocusField(field); }

private:
    TDBGrid* m_grid;
};

TDBGrid::TDBGrid(QWidget* parent)
    : TControl(parent),
      m_link(std::make_unique<Link>(this)),
      m_model(new DBGridModel(this)),
      m_titleFont(new TFont(this))
{
    m_view = new DBGridView(this, this);
    m_indicator = new DBGridIndicator(this, this);
    // The indicator is the view's vertical header, so its section sizes are the row heights (see
    // ApplyRowHeight) and hiding it hides no rows.
    m_view->setVerticalHeader(m_indicator);
    m_delegate = new DBGridDelegate(this, this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setCornerButtonEnabled(false);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideNone);
    // With auto scroll off the view does not follow the current cell by itself; SetCurrentCell
    // scrolls, and only when the row changes.
    m_view->setAutoScroll(false);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QHeaderView* titles = m_view->horizontalHeader();
    titles->setSectionsClickable(false);   // a title click neither selects nor moves the record
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The style's own minimum could be wider than a field of one or two characters and would
    // override the width computed in ModelRebuilt.
    titles->setMinimumSectionSize(4);
    titles->setStretchLastSection(false);

    connect(m_model, &DBGridModel::rebuilt, this, &TDBGrid::ModelRebuilt);
    connect(m_titleFont, &TFont::changed, this, &TDBGrid::ApplyTitleFont);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &TDBGrid::FocusChanged);

    SetBorderStyle(Forms::bsSingle);
    SetTabStop(true);
    ApplyOptions();
    ApplyTitleFont();
    ApplyRowHeight();
    resize(320, 120);
    // Called directly once, so that widths and the current cell are set even before the model
    // signals a rebuild.
    ModelRebuilt();
}

TDBGrid::~TDBGrid()
{
    // Must come first: deleting a view that holds the focus changes the focus, and FocusChanged
    // would then run ExitGrid on a grid being torn down.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        disconnect(app, &QApplication::focusChanged, this, &TDBGrid::FocusChanged);
    // Both detach while m_view still exists, because a rebuild signalled by the model runs
    // ModelRebuilt, which uses the view.
    m_link->SetDataSource(nullptr);
    m_model->SetDataSource(nullptr);
    // The view and its editors go while the grid is still whole.
    delete m_view;
    // A null m_view makes SyncCurrent and FocusChanged harmless should a signal still arrive
    // during the rest of the destruction.
    m_view = nullptr;
}

// ---------------------------------------------------------------- settings

TDataSource* TDBGrid::DataSource() const
{
    return m_link->DataSource();
}

void TDBGrid::SetDataSource(TDataSource* source)
{
    if (source == DataSource())
        return;
    // Drops every connection from the old source to the grid at once, the lambdas included, since
    // they were connected with the grid as their context object.
    if (TDataSource* old = DataSource())
        disconnect(old, nullptr, this, nullptr);
    m_link->SetDataSource(source);
    // The model hears the data source first, so the grid follows a model that is up to date.
    m_model->SetDataSource(source);
    if (source) {
        connect(source, &TDataSource::dataSetScrolled, this, &TDBGrid::SyncCurrent);
        // A failure that came outside any call of the grid (a count read when it came).
        connect(source, &TDataSource::dataSetFailed, this, [source] {
            if (TDataSet* ds = source->DataSet()) {
                // The stored exception is thrown again inside the trap so that it is reported like
                // one from a direct call. A null pointer means there is nothing to report.
                if (const std::exception_ptr failure = ds->TakeFailure())
                    DBControlProtect([&] { std::rethrow_exception(failure); });
            }
        });
        connect(source, &TDataSource::stateChanged, this, &TDBGrid::DataSetStateChanged);
        connect(source, &TDataSource::recordChanged, this, [this] { m_indicator->viewport()->update(); });
    }
    // Also needed for a null source: the current cell then falls back to row 0 with nothing
    // highlighted.
    SyncCurrent();
}

void TDBGrid::SetBorderStyle(Forms::TBorderStyle style)
{
    // Any style other than bsNone is stored as bsSingle, so BorderStyle can read back a different
    // value from the one set.
    m_borderStyle = style == Forms::bsNone ? Forms::bsNone : Forms::bsSingle;
    m_view->setFrameShape(m_borderStyle == Forms::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
    m_view->setFrameShadow(QFrame::Sunken);
}

void TDBGrid::SetOptions(TDBGridOptions options)
{
    m_options = options;
    ApplyOptions();
}

void TDBGrid::ApplyOptions()
{
    const bool editing = m_options.testFlag(dgEditing);
    m_model->SetEditable(editing);
    // The triggers only decide how an editor opens. One that is already open would stay, which is
    // why it is closed separately below.
    m_view->setEditTriggers(editing ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                                          | QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked
                                    : QAbstractItemView::NoEditTriggers);
    if (!editing && m_editor)
        m_view->CloseEditor(m_editor, true);
    QHeaderView* titles = m_view->horizontalHeader();
    titles->setVisible(m_options.testFlag(dgTitles));
    m_indicator->setVisible(m_options.testFlag(dgIndicator));
    const bool resize = m_options.testFlag(dgColumnResize);
    titles->setSectionResizeMode(resize ? QHeaderView::Interactive : QHeaderView::Fixed);
    titles->setSectionsMovable(resize);
    // The table view can only draw both kinds of line or none. With both options on it draws them
    // itself; with just one, say dgColLines, its grid is off and the delegate gets (true, false);
    // with neither, both are off.
    const bool colLines = m_options.testFlag(dgColLines), rowLines = m_options.testFlag(dgRowLines);
    m_view->setShowGrid(colLines && rowLines);
    m_delegate->SetLines(colLines && !rowLines, rowLines && !colLines);
    m_view->setTabKeyNavigation(m_options.testFlag(dgTabs));
    m_view->setSelectionBehavior(m_options.testFlag(dgRowSelect) ? QAbstractItemView::SelectRows
                                                                 : QAbstractItemView::SelectItems);
    m_view->viewport()->update();
}

void TDBGrid::ApplyTitleFont()
{
    QHeaderView* titles = m_view->horizontalHeader();
    titles->setFont(m_titleFont->ToQFont());
    QPalette p = titles->palette();
    const QColor text = m_titleFont->ToQColor();
    if (text.isValid()) {
        Graphics::SetEnabledTextColor(p, QPalette::ButtonText, text);
        Graphics::SetEnabledTextColor(p, QPalette::WindowText, text);
    }
    titles->setPalette(p);
}

void TDBGrid::ApplyRowHeight()
{
    // A line of text and a little air, like the titles.
    const int height = QFontMetrics(m_view->font()).height() + 3;
    // The minimum is lowered first so that a small font's row is not held at the style's larger
    // minimum. A font 13 pixels high gives rows of 16.
    m_indicator->setMinimumSectionSize(1);
    m_indicator->setDefaultSectionSize(height);
}

void TDBGrid::FontChanged()
{
    // Column widths are left alone here; ModelRebuilt would recompute them and overwrite widths
    // the user has dragged.
    ApplyRowHeight();
}

void TDBGrid::ChangeScale(int m, int d)
{
    TControl::ChangeScale(m, d);
    // The product is taken in 64 bits so it cannot overflow, and the division truncates toward
    // zero: a height of -11 scaled by 3/2 gives -33 / 2 = -16. The sign is kept for a positive m
    // and d.
    if (m != d && d != 0)
        m_titleFont->SetHeight(int((qint64(m_titleFont->Height()) * m) / d));
}

void TDBGrid::Loaded()
{
    TControl::Loaded();
    SyncCurrent();
}

void TDBGrid::resizeEvent(QResizeEvent* event)
{
    TControl::resizeEvent(event);
    m_view->setGeometry(rect());
}

QWidget* TDBGrid::FocusWidget()
{
    return m_view;
}

QTableView* TDBGrid::View() const
{
    return m_view;
}

void TDBGrid::Beep()
{
    ++beeps;
    QApplication::beep();
}

int TDBGrid::BeepCount()
{
    return beeps.load();
}

// ---------------------------------------------------------------- columns and the current cell

void TDBGrid::ModelRebuilt()
{
    QHeaderView* titles = m_view->horizontalHeader();
    const QFontMetrics cell(m_view->font());
    const QFontMetrics title(titles->font());
    const int digit = cell.horizontalAdvance(QLatin1Char('0'));
    // Each rebuild sets all widths anew, including dragged ones. With digits 7 pixels wide, a
    // field of display width 10 needs 70; if its title takes 85, the column gets 85 + 4 = 89. A
    // column without a field gets 64.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int width = 64;
        if (TField* field = m_model->ColumnField(c)) {
            width = field->DisplayWidth() * digit;
            if (m_options.testFlag(dgTitles))
                width = qMax(width, title.horizontalAdvance(field->DisplayName()));
            width += 4;
        }
        titles->resizeSection(c, width);
    }
    SyncCurrent();
}

int TDBGrid::CurrentRow() const
{
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || !ds->Active())
        return 0;
    const int row = ds->CurrentIndex();
    // Clamped to the rows the model has: index 12 with 10 records gives 9. With no records the
    // upper bound is -1, and the outer qMax turns it into 0, the blank row.
    return row < 0 ? 0 : qMax(0, qMin(row, m_model->RecordCount() - 1));
}

// Searches in visual order, since columns can be dragged, but returns the logical index that the
// model and SetCurrentCell use. With no visible column the result is 0, so callers still have to
// cope with an index that does not exist.
int TDBGrid::FirstColumn() const
{
    const QHeaderView* titles = m_view->horizontalHeader();
    for (int v = 0; v < m_model->columnCount(); ++v) {
        const int logical = titles->logicalIndex(v);
        if (!titles->isSectionHidden(logical))
            return logical;
    }
    return 0;
}

int TDBGrid::LastColumn() const
{
    const QHeaderView* titles = m_view->horizontalHeader();
    for (int v = m_model->columnCount() - 1; v >= 0; --v) {
        const int logical = titles->logicalIndex(v);
        if (!titles->isSectionHidden(logical))
            return logical;
    }
    return 0;
}

void TDBGrid::SetCurrentCell(int row, int column)
{
    // Comes before the lookup, so that the index is taken from the model's rows as they stand once
    // the record is shown.
    m_model->ShowRecord(row);
    const QModelIndex target = m_model->IndexOfRecord(row, column);
    if (!target.isValid())
        return;
    const QModelIndex current = m_view->currentIndex();
    const bool rowChanged = !current.isValid() || current.row() != target.row();
    // The blank row of an empty or closed data set is no record: nothing is highlighted.
    const QItemSelectionModel::SelectionFlags command = m_model->RecordCount() > 0
        ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear;
    // The second half handles a cell that is already current but still highlighted after the last
    // record has gone. While m_syncing is set, SyncCurrent returns at once, so reactions to the
    // change cannot lead back here.
    if (target != current || (command == QItemSelectionModel::Clear && m_view->selectionModel()->hasSelection())) {
        m_syncing = true;
        m_view->selectionModel()->setCurrentIndex(target, command);
        m_syncing = false;
    } else if (!m_view->selectionModel()->isSelected(target) && command == QItemSelectionModel::ClearAndSelect) {
        // The cell is current but not selected, as when the first record arrives in an empty grid:
        // row 0 was current without a highlight, so only the selection has to be added.
        m_syncing = true;
        m_view->selectionModel()->select(target, command);
        m_syncing = false;
    }
    if (rowChanged)
        m_view->scrollTo(target);
}

void TDBGrid::SyncCurrent()
{
    // During a move the data set may signal several times, and following each signal would shift
    // the view midway. Whoever set m_moving brings the cell up to date afterwards.
    if (m_moving || m_syncing || !m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    int column = current.isValid() ? current.column() : FirstColumn();
    // The column is kept across records, but a rebuilt model may have fewer columns than before.
    if (column >= m_model->columnCount())
        column = FirstColumn();
    SetCurrentCell(CurrentRow(), column);
    m_indicator->viewport()->update();
}

TField* TDBGrid::SelectedField() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_model->FieldAt(current.column()) : nullptr;
}

int TDBGrid::SelectedIndex() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() && m_model->FieldAt(current.column()) ? current.column() : -1;
}

void TDBGrid::SetSelectedIndex(int index)
{
    // An index without a field is ignored and the current cell stays.
    if (!m_model->FieldAt(index))
        return;
    SetCurrentCell(CurrentRow(), index);
}

bool TDBGrid::MoveDataSetTo(int row)
{
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || !ds->Active() || ds->BufferedCount() == 0)
        return false;
    // Staying on the same record makes no call to the data set, so a pending row is not settled by
    // it.
    if (row == ds->CurrentIndex())
        return true;
    // The trap catches a failure inside the call, so the reset below is reached either way. Unlike
    // MoveDataSetBy and MoveDataSetToEnd, this method does not call SyncCurrent; NextCell, for
    // one, sets the cell itself.
    m_moving = true;
    const bool moved = DBControlProtect([&] { ds->MoveTo(row); });
    m_moving = false;
    m_indicator->viewport()->update();
    // Handlers run by the move may have closed the data set, in which case the target row no
    // longer exists.
    return moved && ds->Active();
}

bool TDBGrid::MoveDataSetBy(int distance)
{
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || !ds->Active())
        return false;
    m_moving = true;
    const bool moved = DBControlProtect([&] { ds->MoveBy(distance); });
    m_moving = false;
    // Runs after a failed move too, which puts the view back on the record the data set is really
    // on.
    SyncCurrent();
    return moved;
}

bool TDBGrid::MoveDataSetToEnd(bool last)
{
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || !ds->Active())
        return false;
    m_moving = true;
    const bool moved = DBControlProtect([&] {
        if (last)
            ds->JumpToLast();
        else
            ds->First();
    });
    m_moving = false;
    SyncCurrent();
    return moved;
}

void TDBGrid::NextCell(bool forward)
{
    const QHeaderView* titles = m_view->horizontalHeader();
    const QModelIndex current = m_view->currentIndex();
    const int column = current.isValid() ? current.column() : FirstColumn();
    const int step = forward ? 1 : -1;
    // Steps through visual positions. If the columns have been dragged into the order 2, 0, 1,
    // going forward from column 2 (position 0) leads to column 0, not 3. Hidden columns are passed
    // over.
    for (int v = titles->visualIndex(column) + step; v >= 0 && v < m_model->columnCount(); v += step) {
        const int logical = titles->logicalIndex(v);
        if (titles->isSectionHidden(logical))
            continue;
        // Text that its field refuses keeps the user in the cell.
        if (EditorModified() && !WriteEditorText())
            return;
        SetCurrentCell(CurrentRow(), logical);
        return;
    }
    // Past the end of the row: on to the next (or back to the previous) record.
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || ds->BufferedCount() == 0)
        return;
    const int target = ds->CurrentIndex() + step;
    // Going back from record 0 gives -1 and stops. Going forward from index 9 of 10 buffered
    // records gives 10, which is allowed only if more can be fetched.
    if (target < 0 || (forward && target >= ds->BufferedCount() && !ds->CanFetchMore()))
        return;
    // The move can fail, for instance when a pending row cannot be posted; the view then returns
    // to the record that is still current.
    if (MoveDataSetTo(target))
        SetCurrentCell(CurrentRow(), forward ? FirstColumn() : LastColumn());
    else
        SyncCurrent();
}

// ---------------------------------------------------------------- keys

bool TDBGrid::CanChange() const
{
    TDataSet* ds = m_model->DataSet();
    return m_model->IsActive() && ds && ds->Active() && m_options.testFlag(dgEditing) && !m_readOnly
        && ds->CanModify();
}

void TDBGrid::DeleteCurrent()
{
    TDataSet* ds = m_model->DataSet();
    // An empty data set has nothing to delete, except for a new row that is still being inserted.
    if (!CanChange() || (ds->IsEmpty() && ds->State() != DB::dsInsert))
        return;
    if (m_options.testFlag(dgConfirmDelete) && !ConfirmDelete())
        return;
    // Checked again because the confirmation ran in between and the data set may have been closed
    // meanwhile.
    if (!ds->Active())
        return;
    DBControlProtect([&] { ds->Delete(); });
}

// Returns true when the key is used up, even if it had no effect, and false when the caller should
// treat it as an ordinary key. fromEditor tells whether it was typed in the open editor or in the
// view.
bool TDBGrid::HandleKey(QKeyEvent* event, bool fromEditor)
{
    // Keys on the numeric pad carry an extra modifier; without removing it, a pad Down or Enter
    // would not compare equal to NoModifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    TDataSet* ds = m_model->DataSet();
    const bool active = m_model->IsActive() && ds && ds->Active();
    switch (event->key()) {
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier)
            return false;
        if (CanChange())
            DBControlProtect([&] { ds->Insert(); });
        // Used up even when the grid may not change data, so the key never falls through to the
        // view.
        return true;

    case Qt::Key_Delete:
        if (mods != Qt::ControlModifier)
            return false;
        DeleteCurrent();
        return true;

    case Qt::Key_Down:
        if (mods != Qt::NoModifier || !active)
            return false;
        // Both tests are needed: the last buffered row is not the last record while more can be
        // fetched.
        if (ds->CurrentIndex() < ds->BufferedCount() - 1 || ds->CanFetchMore())
            return false;   // an ordinary move
        // On the last row: a new row after it, unless the row is an untouched new one.
        if (ds->State() == DB::dsInsert && !ds->Modified() && !EditorModified())
            return true;
        if (CanChange())
            DBControlProtect([&] { ds->Append(); });
        else
            MoveDataSetBy(1);   // nothing to append: the data set is at its end
        return true;

    case Qt::Key_Escape:
        if (mods != Qt::NoModifier)
            return false;
        if (fromEditor && m_editor) {
            if (m_editor->isModified()) {
                // First the typed text goes; the row stays pending.
                DBGridEditor* editor = m_editor;
                // Clears the modified flag before closing, since CommitEditor would otherwise
                // write the text being dropped to the field.
                ResetEditor();
                m_view->CloseEditor(editor, true);
                return true;
            }
            // An unmodified editor closes and the same key press goes on to cancel a pending row.
            // With typed text it therefore takes two presses: one for the text, one for the row.
            m_view->CloseEditor(m_editor, true);
        }
        if (active && isPending(ds)) {
            DBControlProtect([&] { ds->Cancel(); });
            return true;
        }
        // An Escape from the editor ends here. One from the view with nothing pending is passed
        // on, so that a surrounding dialog can still react to it.
        return fromEditor;

    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (fromEditor) {
            // If the text is refused the editor stays open for correction. m_editor is tested
            // again because writing the field can run handlers that close it.
            if (WriteEditorText() && m_editor)
                m_view->CloseEditor(m_editor, false);
            return true;
        }
        if (m_model->flags(m_view->currentIndex()).testFlag(Qt::ItemIsEditable)) {
            m_view->edit(m_view->currentIndex());
            return true;
        }
        return false;

    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Shift is left out of the test on purpose: Shift+Tab usually arrives as Backtab with
        // Shift still set, and it has to reach NextCell.
        if (!m_options.testFlag(dgTabs) || (mods & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        NextCell(event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return true;

    case Qt::Key_Home:
    case Qt::Key_End:
        if (mods != Qt::ControlModifier || !active)
            return false;
        MoveDataSetToEnd(event->key() == Qt::Key_End);
        return true;

    default:
        return false;
    }
}

// ---------------------------------------------------------------- the in-place editor

bool TDBGrid::EditorModified() const
{
    return m_editor && m_editor->isModified();
}

void TDBGrid::EditorOpened(DBGridEditor* editor)
{
    m_editor = editor;
}

void TDBGrid::EditorClosing(QWidget* editor)
{
    // A late notice from an earlier editor must not clear the pointer to the one now open.
    if (m_editor == editor)
        m_editor = nullptr;
}

void TDBGrid::ResetEditor()
{
    if (!m_editor)
        return;
    m_editor->setModified(false);
    // The text is fetched again from the model's edit role, so whatever was typed is lost.
    m_editor->Reset(m_model->data(m_editor->Index(), Qt::EditRole).toString());
}

// Asks whether the open cell may change and, if the row is only being browsed, puts the data set
// into edit state first. A true result thus means the row is pending.
bool TDBGrid::CanEditModify()
{
    TDataSet* ds = m_model->DataSet();
    if (!m_editor || !m_model->IsActive() || !ds || !ds->Active())
        return false;
    if (!m_options.testFlag(dgEditing) || m_readOnly)
        return false;
    TField* field = m_model->FieldAt(m_editor->Column());
    if (!field || !field->CanModify())
        return false;
    // An editor left on a row that is not the current record must not start an edit, which would
    // apply to a different record.
    if (m_model->RecordOf(m_editor->Index().row()) != CurrentRow())
        return false;
    if (isPending(ds))
        return true;
    TDataSource* source = DataSource();
    bool pending = false;
    DBControlProtect([&] { pending = source && source->Edit(); });
    // Edit can run handlers that close the editor or leave the edit state again, so both are
    // checked after the call.
    return pending && m_editor && isPending(ds);
}

void TDBGrid::UpdateData()
{
    TDataSet* ds = m_model->DataSet();
    if (!m_editor || !m_editor->isModified() || !ds || !ds->Active())
        return;
    // Without a pending row there is no record to take the text, so the cell goes back to its
    // field's value.
    if (!isPending(ds)) {
        ResetEditor();
        return;
    }
    TField* field = m_model->FieldAt(m_editor->Column());
    // The text belongs to the row where the editor was opened; if the data set stands on another
    // record, writing would change the wrong one.
    if (!field || m_model->RecordOf(m_editor->Index().row()) != ds->CurrentIndex())
        return;
    field->SetText(m_editor->text());   // a text that does not convert stops the post here
    // Reached only when SetText did not throw, so refused text stays marked as modified and is
    // tried again at the next write. The editor may have been closed by a handler of the field.
    if (m_editor)
        m_editor->setModified(false);
}

// False means the field refused the text. True covers having nothing to write, and also the cases
// where UpdateData returns early without storing anything.
bool TDBGrid::WriteEditorText()
{
    if (!EditorModified())
        return true;
    return DBControlProtect([&] { UpdateData(); });
}

void TDBGrid::CommitEditor(QWidget* editor)
{
    // An editor other than the current one is ignored, since UpdateData reads only from m_editor.
    if (editor == m_editor && EditorModified())
        WriteEditorText();
}

void TDBGrid::FocusField(TField* field)
{
    TDataSet* ds = m_model->DataSet();
    if (!ds)
        return;
    // Columns follow the order of the fields, so a field's index is its column. A field of another
    // data set gives -1 and the focus stays put.
    const int column = int(ds->Fields().indexOf(field));
    if (column < 0 || !m_model->FieldAt(column))
        return;
    SetCurrentCell(CurrentRow(), column);
    m_view->setFocus(Qt::OtherFocusReason);
}

void TDBGrid::DataSetStateChanged()
{
    m_indicator->viewport()->update();
    // A posted or dropped row: the open cell shows its field again.
    if (m_editor && !isPending(m_model->DataSet()))
        ResetEditor();
}

// ---------------------------------------------------------------- leaving the grid

bool TDBGrid::ShowsSelection() const
{
    if (m_options.testFlag(dgAlwaysShowSelection))
        return true;
    const QWidget* focus = QApplication::focusWidget();
    // The view and an open editor are descendants of the grid, so focus in either counts as focus
    // in the grid.
    return focus && (focus == this || isAncestorOf(focus));
}

void TDBGrid::FocusChanged(QWidget* old, QWidget* now)
{
    const auto inGrid = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    if (m_view && (inGrid(old) || inGrid(now)))
        m_view->viewport()->update();   // the selection's look follows the focus
    // m_exiting guards against re-entry: ExitGrid can itself move the focus, for example when it
    // closes the editor. A null old or now means that focus came from or went to no widget of this
    // application.
    if (m_exiting || !old || !now)
        return;
    if (!inGrid(old) || inGrid(now) || now->window() != window())
        return;   // a dialog or another window takes the focus for a while: nothing to settle
    m_exiting = true;
    ExitGrid();
    m_exiting = false;
}

void TDBGrid::ExitGrid()
{
    TDataSet* ds = m_model->DataSet();
    if (!m_model->IsActive() || !ds || !ds->Active())
        return;
    // Leaving the grid does not post the row; it only brings the typed text into its field or
    // cancels the untouched new row.
    const bool ok = DBControlProtect([&] {
        if (m_options.testFlag(dgCancelOnExit) && ds->State() == DB::dsInsert && !ds->Modified()
            && !EditorModified())
            ds->Cancel();   // an untouched new row goes
        else
            UpdateData();
    });
    if (!ok) {
        // The typed text does not fit its field: back to the grid to correct it.
        QPointer<TDBGrid> self(this);
        // Deferred to the event loop because the focus change is still being handled here. By the
        // time it runs the editor may be gone, and then the grid itself takes the focus.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_editor)
                self->m_editor->setFocus(Qt::OtherFocusReason);
            else if (self)
                self->SetFocus();
        });
    } else if (m_editor) {
        // The text is already in its field at this point, so the editor can close without losing
        // it.
        m_view->CloseEditor(m_editor, false);
    }
}
