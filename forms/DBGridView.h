#pragma once

#include <QTableView>

class DBGridParts;

// The table inside a TDBGrid. Every change of the current row that the user makes (keys,
// mouse, wheel, vertical scroll bar) goes to the data set first; the view shows the row the
// data set is on.
//
// The view holds only the window of records the model shows and never scrolls vertically
// itself: its vertical scroll bar is taken over to stand for all the records known, with
// the window's top as its value.
class DBGridView : public QTableView {
    Q_OBJECT

public:
    DBGridView(DBGridParts* grid, QWidget* parent);

    // Navigation keys coming from the open editor (Up, Down, Page Up, Page Down).
    void NavigateKey(QKeyEvent* event);
    // Closes a cell's editor without writing its text.
    void CloseEditor(QWidget* editor, bool revert);
    using QTableView::edit;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The vertical scroll bar moves the current record, not only the view.
    void ScrollBarAction(int action);
    // The record a thumb let go at `position` stands for.
    int RowAtScrollPosition(int position) const;
    // The vertical scroll bar stands for the records known: its value is the window's top.
    void SyncScrollBar();

    DBGridParts* m_grid;
    bool m_swallowRelease = false;
    bool m_scrolling = false;     // a scroll bar action is settling and moving the record
    int m_wheelDelta = 0;         // the wheel's turn not yet a whole notch
};
