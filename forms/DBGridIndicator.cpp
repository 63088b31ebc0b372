/*
 * Draws the grid's row header and turns clicks on it into record moves. Painting a section asks
 * MarkAt() for the row's mark, worked out from the data set's current index and state, and
 * PaintMark() draws it over an empty header section. No mark is stored, so a new record or state
 * shows only once the section is painted again.
 */
#include "DBGridIndicator.h"

#include "DBGridModel.h"
#include "DBGridParts.h"
#include "TDBGrid.h"
#include "db/TDataSet.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

DBGridIndicator::DBGridIndicator(DBGridParts* grid, QWidget* parent)
    : QHeaderView(Qt::Vertical, parent), m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Fixed);
    // The style's own minimum could be taller than a grid row, and the sections would then run out
    // of line with the rows.
    setMinimumSectionSize(1);
}

QSize DBGridIndicator::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setWidth(TDBGrid::IndicatorWidth);
    return size;
}

DBGridIndicator::Mark DBGridIndicator::MarkAt(int row) const
{
    DBGridModel* model = m_grid->Model();
    TDataSet* ds = model->DataSet();
    if (!model->IsActive() || !ds || !ds->Active() || ds->CurrentIndex() < 0
        || model->RecordOf(row) != ds->CurrentIndex())
        return NoMark;
    switch (ds->State()) {
    case DB::dsEdit: return EditMark;
    case DB::dsInsert: return InsertMark;
    // Every other state of an open data set, browsing among them, shows the arrow.
    default: return ArrowMark;
    }
}

void DBGridIndicator::PaintMark(QPainter* painter, const QRect& rect, Mark mark, const QColor& color)
{
    if (mark == NoMark)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(color, 1));
    painter->setBrush(color);
    // Whole-number centre: a rect of 11 by 17 at the origin gives 5, 8, so the arrow spans x 3 to
    // 7 and y 4 to 12.
    const int cx = rect.left() + rect.width() / 2;
    const int cy = rect.top() + rect.height() / 2;
    switch (mark) {
    case ArrowMark: {
        // A small solid triangle pointing right.
        const QPoint points[3] = {QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)};
        painter->drawPolygon(points, 3);
        break;
    }
    case EditMark:
        // An I-beam.
        painter->drawLine(cx - 2, cy - 5, cx + 2, cy - 5);
        painter->drawLine(cx, cy - 5, cx, cy + 5);
        painter->drawLine(cx - 2, cy + 5, cx + 2, cy + 5);
        break;
    case InsertMark:
        // An asterisk.
        painter->drawLine(cx, cy - 4, cx, cy + 4);
        painter->drawLine(cx - 3, cy - 2, cx + 3, cy + 2);
        painter->drawLine(cx + 3, cy - 2, cx - 3, cy + 2);
        break;
    case NoMark:
        break;
    }
    painter->restore();
}

void DBGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    // Only the bare section is drawn here, without a label or a pressed look; the mark goes on
    // top.
    option.text.clear();
    option.state &= ~QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    painter->restore();
    PaintMark(painter, rect, MarkAt(logicalIndex), palette().color(QPalette::ButtonText));
}

void DBGridIndicator::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const int row = logicalIndexAt(event->position().toPoint());
    const DBGridModel* model = m_grid->Model();
    const int record = model->RecordOf(row);
    // logicalIndexAt() gives -1 past the last row, and the blank row of an empty grid stands for
    // no record: neither moves the data set.
    if (row >= 0 && record < model->RecordCount())
        m_grid->MoveDataSetTo(record);
    m_grid->SyncCurrent();
    m_grid->FocusGrid();
}

void DBGridIndicator::mouseMoveEvent(QMouseEvent* event)
{
    // QHeaderView does not get the event, so a drag over the header starts nothing of its own.
    event->accept();
}

void DBGridIndicator::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void DBGridIndicator::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
