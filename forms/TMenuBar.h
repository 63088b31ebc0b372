#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class QAction;
class QStyleOptionMenuItem;

// The menu bar of a window, as the desktop draws it: the items (the widget's actions)
// left to right, and an item that would cross the right edge starts a new row, so no
// command is ever out of reach; the bar grows by a row's height per row. Items look and
// measure as on a QMenuBar, so a bar of one row is the same as before.
//
// A click triggers an item on release; a disabled item is drawn disabled and does
// nothing; a hidden one takes no room. Alt pressed and released alone, or F10, enters
// menu mode with the first item highlighted: Left and Right move (across rows, round
// the ends), Return, Enter or Space choose, Esc, Alt or F10 leave. Menu mode moves no
// keyboard focus: the control that has it keeps it and sees none of those keys.
class TMenuBar : public QWidget {
    Q_OBJECT

public:
    explicit TMenuBar(QWidget* parent);
    ~TMenuBar() override;

    // The item's place in the bar at its present width; empty for a hidden item or an
    // action that is not on the bar.
    QRect actionGeometry(QAction* action) const;
    // The item at `pos`, or null.
    QAction* actionAt(const QPoint& pos) const;
    // The highlighted item, or null.
    QAction* activeAction() const { return m_current; }
    bool inMenuMode() const { return m_menuMode; }
    // Whether a modal window stands over the bar's window: then no item can be chosen.
    bool isBlocked() const;
    // Runs the item's command as a click does: nothing for a disabled or hidden item, the
    // pop-up for an item with a menu.
    void choose(QAction* action);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // An item was chosen (after its action ran).
    void triggered(QAction* action);
    // An item was highlighted.
    void hovered(QAction* action);
    // The items or their sizes changed: the height for a width may be another now.
    void layoutChanged();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void actionEvent(QActionEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // The items' places for a bar `width` wide, one per action (empty for an item that
    // takes no room), and the bar's height.
    QList<QRect> place(int width, int* height) const;
    QSize itemSize(QAction* action) const;
    void initStyleOption(QStyleOptionMenuItem* option, QAction* action) const;
    void itemsChanged();
    void relayout();

    bool takesPart(QAction* action) const;
    void setCurrent(QAction* action);
    void enterMenuMode();
    void leaveMenuMode();
    void menuKey(QKeyEvent* e);
    void step(int direction);
    void popUp(QAction* action);

    // The items' places, parallel to actions(), for the present width (a hidden widget
    // gets no resize events: they follow the width when asked for).
    const QList<QRect>& rects() const;

    mutable QList<QRect> m_rects;
    mutable int m_rectsWidth = -1;
    mutable QList<QSize> m_sizes; // the items' sizes, measured once per change
    mutable bool m_sizesValid = false;
    QPointer<QAction> m_current;
    bool m_menuMode = false;
    bool m_altPressed = false;
    bool m_mouseDown = false;
};
