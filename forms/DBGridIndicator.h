#pragma once

#include <QHeaderView>

class DBGridParts;

// The indicator column left of a grid's rows: on the current record an arrow while
// browsing, an edit mark (I-beam) while the row is edited, an insert mark (*) on a new row.
// A click on it moves to that row.
class DBGridIndicator : public QHeaderView {
    Q_OBJECT

public:
    enum Mark { NoMark, ArrowMark, EditMark, InsertMark };

    DBGridIndicator(DBGridParts* grid, QWidget* parent);

    // The mark the indicator shows on a row now.
    Mark MarkAt(int row) const;
    QSize sizeHint() const override;

    // Draws one mark centred in rect.
    static void PaintMark(QPainter* painter, const QRect& rect, Mark mark, const QColor& color);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    DBGridParts* m_grid;
};
