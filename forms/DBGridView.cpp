#include "DBGridView.h"

#include "DBGridModel.h"
#include "DBGridParts.h"
#include "TDBGrid.h"
#include "db/TDataSet.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

DBGridView::DBGridView(DBGridParts* grid, QWidget* parent)
    : QTableView(parent), m_grid(grid)
{
    QScrollBar* bar = verticalScrollBar();
    // A dragged thumb moves the record once, where it is let go: nothing is read on the way.
    bar->setTracking(false);
    bar->installEventFilter(this);   // the wheel over the bar moves the record too
    connect(bar, &QAbstractSlider::actionTriggered, this, &DBGridView::ScrollBarAction);
    connect(grid->Model(), &DBGridModel::windowChanged, this, &DBGridView::SyncScrollBar);
}

void DBGridView::updateGeometries()
{
    // Qt's own arithmetic sees the window from its top; the bar is set again afterwards.
    verticalScrollBar()->setValue(0);
    QTableView::updateGeometries();
    const int height = viewport()->height();
    const int row = qMax(1, verticalHeader()->defaultSectionSize());
    const int whole = qMax(1, height / row);
    m_grid->Model()->SetWindowSize(whole + (height % row != 0 ? 1 : 0), whole);
    SyncScrollBar();
}

void DBGridView::SyncScrollBar()
{
    const DBGridModel* model = m_grid->Model();
    const TDataSet* ds = model->DataSet();
    const bool more = model->IsActive() && ds && ds->Active() && ds->CanFetchMore();
    QScrollBar* bar = verticalScrollBar();
    // One step more while rows are still unknown, so that the end is not shown as reached.
    bar->setRange(0, qMax(0, model->RecordCount() - model->WholeRows()) + (more ? 1 : 0));
    bar->setPageStep(model->WholeRows());
    bar->setSingleStep(1);
    bar->setValue(model->TopRecord());
}

void DBGridView::scrollContentsBy(int dx, int dy)
{
    // The window's rows never move under the viewport; the model moves the window.
    (void)dy;
    if (dx != 0)
        QTableView::scrollContentsBy(dx, 0);
}

void DBGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Columns scroll as Qt does; the vertical part would only move the bar.
    QTableView::scrollTo(index, hint);
    SyncScrollBar();
}

void DBGridView::wheelEvent(QWheelEvent* event)
{
    // A turn of the wheel is a move of the current record: one row a notch, settling
    // first, as the row keys do. Sideways turns only scroll the columns.
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 || qAbs(delta.x()) > qAbs(delta.y()) || (event->modifiers() & Qt::AltModifier)) {
        QTableView::wheelEvent(event);
        return;
    }
    event->accept();
    m_wheelDelta += delta.y();
    const int notches = m_wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    m_wheelDelta %= QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0 && !m_scrolling) {
        m_scrolling = true;
        if (!m_grid->MoveDataSetBy(-notches))
            m_wheelDelta = 0;
        m_scrolling = false;
    }
}

bool DBGridView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

int DBGridView::RowAtScrollPosition(int position) const
{
    const QScrollBar* bar = verticalScrollBar();
    const int rows = m_grid->Model()->RecordCount();
    const int span = bar->maximum() - bar->minimum();
    if (rows <= 0 || span <= 0)
        return 0;
    // The bar's whole length stands for all the rows known: its top for the first row,
    // its bottom for the last.
    return int((qint64(position - bar->minimum()) * (rows - 1) + span / 2) / span);
}

void DBGridView::ScrollBarAction(int action)
{
    QScrollBar* bar = verticalScrollBar();
    const int wanted = bar->sliderPosition();
    // Until the record has moved, the view stays where it is; the move scrolls it.
    bar->setSliderPosition(bar->value());
    if (m_scrolling || action == QAbstractSlider::SliderNoAction)
        return;
    m_scrolling = true;
    bool moved = true;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        moved = m_grid->MoveDataSetBy(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        moved = m_grid->MoveDataSetBy(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        moved = m_grid->MoveDataSetBy(qMax(1, bar->pageStep()));
        break;
    case QAbstractSlider::SliderPageStepSub:
        moved = m_grid->MoveDataSetBy(-qMax(1, bar->pageStep()));
        break;
    case QAbstractSlider::SliderToMinimum:
        moved = m_grid->MoveDataSetToEnd(false);
        break;
    case QAbstractSlider::SliderToMaximum:
        moved = m_grid->MoveDataSetToEnd(true);
        break;
    case QAbstractSlider::SliderMove:
        // The thumb let go (or "Scroll here"): a jump to the row the place stands for.
        moved = m_grid->MoveDataSetTo(RowAtScrollPosition(wanted));
        m_grid->SyncCurrent();
        break;
    default:
        break;
    }
    m_scrolling = false;
    if (!moved) {
        // The pending row was not written: the record and the view stay, and a held arrow
        // of the bar does not try again.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), QPointF(-1, -1), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
    }
    bar->setSliderPosition(bar->value());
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
    if (index.isValid() && m_grid->Model()->RecordOf(index.row()) != m_grid->CurrentRow())
        return false;
    return QTableView::edit(index, trigger, event);
}

QModelIndex DBGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    DBGridModel* model = m_grid->Model();
    if (!current.isValid())
        return model->IndexOfRecord(m_grid->CurrentRow(), 0);   // never a move of its own
    TDataSet* ds = model->DataSet();
    const bool records = model->IsActive() && ds && model->RecordCount() > 0;
    // Rows are moves of the data set by records: the view holds only a window of them.
    int distance = 0;
    switch (action) {
    case MoveUp: distance = -1; break;
    case MoveDown: distance = 1; break;
    case MovePageUp: distance = -qMax(1, model->WholeRows()); break;
    case MovePageDown: distance = qMax(1, model->WholeRows()); break;
    default: break;
    }
    if (distance != 0) {
        if (records)
            m_grid->MoveDataSetBy(distance);
        return model->IndexOfRecord(m_grid->CurrentRow(), current.column());
    }
    const QModelIndex target = QTableView::moveCursor(action, modifiers);
    const int column = target.isValid() ? target.column() : current.column();
    if (!records)
        return model->index(0, column);
    if (column != current.column() && m_grid->EditorMode()) {
        if (!m_grid->WriteEditorText())
            return current;
    }
    return model->IndexOfRecord(m_grid->CurrentRow(), column);
}

void DBGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Anything else that moved the view's current row is undone: the data set leads.
    if (!m_grid->IsMoving() && current.isValid()
        && m_grid->Model()->RecordOf(current.row()) != m_grid->CurrentRow()) {
        // The view goes with its grid: while it exists, so does the grid.
        QMetaObject::invokeMethod(this, [this] { m_grid->SyncCurrent(); }, Qt::QueuedConnection);
    }
}

void DBGridView::mousePressEvent(QMouseEvent* event)
{
    m_swallowRelease = false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    DBGridModel* model = m_grid->Model();
    const int record = model->RecordOf(index.row());
    if (index.isValid() && record != m_grid->CurrentRow()) {
        if (event->button() != Qt::LeftButton || model->RecordCount() == 0 || record >= model->RecordCount()) {
            event->accept();
            return;
        }
        setFocus(Qt::MouseFocusReason);
        const bool moved = m_grid->MoveDataSetTo(record);
        // The window may have moved with the data set: ask again which record is under the mouse.
        if (!moved || model->RecordOf(indexAt(pos).row()) != m_grid->CurrentRow()) {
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
