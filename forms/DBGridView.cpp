#include "DBGridView.h"

#include "DBGridModel.h"
#include "TDBGrid.h"
#include "db/TDataSet.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

DBGridView::DBGridView(TDBGrid* grid)
    : QTableView(grid), m_grid(grid)
{
}

void DBGridView::NavigateKey(QKeyEvent* event)
{
    QTableView::keyPressEvent(event);
}

void DBGridView::CloseEditor(QWidget* editor, bool revert)
{
    if (editor)
        closeEditor(editor, revert ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::NoHint);
}

void DBGridView::keyPressEvent(QKeyEvent* event)
{
    if (m_grid->HandleKey(event, false)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGridView::keyboardSearch(const QString& search)
{
    // Typing never jumps to another record.
    (void)search;
}

bool DBGridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Only the current record's cells open an editor.
    if (index.isValid() && index.row() != m_grid->CurrentRow())
        return false;
    return QTableView::edit(index, trigger, event);
}

QModelIndex DBGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    DBGridModel* model = m_grid->Model();
    if (!current.isValid())
        return model->index(m_grid->CurrentRow(), 0);   // never a move of its own
    const QModelIndex target = QTableView::moveCursor(action, modifiers);
    int row = target.isValid() ? target.row() : current.row();
    const int column = target.isValid() ? target.column() : current.column();
    TDataSet* ds = model->DataSet();
    if (!model->IsActive() || !ds || model->RecordCount() == 0)
        return model->index(0, column);
    // The last row held need not be the last row of the result.
    if ((action == MoveDown || action == MovePageDown) && row == current.row() && ds->CanFetchMore())
        row = current.row() + 1;
    if ((action == MoveUp || action == MovePageUp) && row == current.row() && row == 0) {
        m_grid->MoveDataSetBy(-1);   // at the top: the data set is at its beginning
    } else if (row != m_grid->CurrentRow()) {
        m_grid->MoveDataSetTo(row);
    } else if (column != current.column() && m_grid->EditorMode()) {
        if (!m_grid->WriteEditorText())
            return current;
    }
    return model->index(m_grid->CurrentRow(), column);
}

void DBGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Anything else that moved the view's current row is undone: the data set leads.
    if (!m_grid->IsMoving() && current.isValid() && current.row() != m_grid->CurrentRow()) {
        QPointer<TDBGrid> grid(m_grid);
        QMetaObject::invokeMethod(m_grid, [grid] {
            if (grid)
                grid->SyncCurrent();
        }, Qt::QueuedConnection);
    }
}

void DBGridView::mousePressEvent(QMouseEvent* event)
{
    m_swallowRelease = false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && index.row() != m_grid->CurrentRow()) {
        if (event->button() != Qt::LeftButton || m_grid->Model()->RecordCount() == 0) {
            event->accept();
            return;
        }
        setFocus(Qt::MouseFocusReason);
        const bool moved = m_grid->MoveDataSetTo(index.row());
        if (!moved || indexAt(pos).row() != m_grid->CurrentRow()) {
            // Not moved (the pending row could not be written), or the rows shifted under
            // the mouse: show where the data set is, and let this click do nothing more.
            m_grid->SyncCurrent();
            m_swallowRelease = true;
            event->accept();
            return;
        }
    } else if (index.isValid() && index != currentIndex() && m_grid->EditorMode()) {
        if (!m_grid->WriteEditorText()) {
            m_swallowRelease = true;
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void DBGridView::mouseMoveEvent(QMouseEvent* event)
{
    // No drag selection: a dragged mouse never moves the current cell.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void DBGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}
