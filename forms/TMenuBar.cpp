#include "TMenuBar.h"

#include "AccessibleMenuBar.h"

#include <QAccessible>
#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

TMenuBar::TMenuBar(QWidget* parent) : QWidget(parent)
{
    // Assistive tools see the bar as a menu bar of menu items.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(AccessibleMenuBar::Factory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Menu bar"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Alt and F10 reach the control with the focus, not the bar: the bar looks at the
    // keys of its window on their way there.
    qApp->installEventFilter(this);
}

TMenuBar::~TMenuBar()
{
    qApp->removeEventFilter(this);
}

// ---------------------------------------------------------------- measuring and placing

void TMenuBar::initStyleOption(QStyleOptionMenuItem* option, QAction* action) const
{
    option->initFrom(this);
    option->palette = palette();
    option->state = QStyle::State_None;
    if (isEnabled() && action->isEnabled())
        option->state |= QStyle::State_Enabled;
    else
        option->palette.setCurrentColorGroup(QPalette::Disabled);
    option->fontMetrics = fontMetrics();
    if (action == m_current && action->isEnabled())
        // Selected and sunken: the look of an item whose command is at hand.
        option->state |= QStyle::State_Selected | QStyle::State_Sunken;
    if (m_menuMode || m_current)
        option->state |= QStyle::State_HasFocus;
    option->menuRect = rect();
    option->menuItemType = QStyleOptionMenuItem::Normal;
    option->checkType = QStyleOptionMenuItem::NotCheckable;
    option->text = action->text();
    option->icon = action->icon();
}

QSize TMenuBar::itemSize(QAction* action) const
{
    if (!action->isVisible() || action->isSeparator())
        return QSize();
    QSize size;
    if (!action->icon().isNull()) {
        const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        size = QSize(icon, icon);
    } else if (!action->text().isEmpty()) {
        size = fontMetrics().size(Qt::TextShowMnemonic, action->text());
    }
    QStyleOptionMenuItem option;
    initStyleOption(&option, action);
    option.state &= ~(QStyle::State_Selected | QStyle::State_Sunken);
    return style()->sizeFromContents(QStyle::CT_MenuBarItem, &option, size, this);
}

QList<QRect> TMenuBar::place(int width, int* height) const
{
    const QList<QAction*> items = actions();
    if (!m_sizesValid || m_sizes.size() != items.size()) {
        ensurePolished();
        m_sizes.clear();
        for (QAction* action : items)
            m_sizes.append(itemSize(action));
        m_sizesValid = true;
    }
    const QStyle* s = style();
    const int frame = s->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this);
    const int hmargin = s->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, this);
    const int vmargin = s->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, this);
    const int spacing = s->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, this);

    // Every row is as high as the highest item, as on a single-row bar.
    int rowHeight = 0;
    for (const QSize& size : std::as_const(m_sizes))
        if (!size.isEmpty())
            rowHeight = std::max(rowHeight, size.height());

    const int left = frame + hmargin + spacing;
    const int right = width - frame;   // an item ends before here
    QList<QRect> rects(items.size());
    int x = left, row = 0;
    bool rowEmpty = true;
    for (int i = 0; i < items.size(); ++i) {
        const QSize size = m_sizes[i];
        if (size.isEmpty())
            continue;
        // A new row when the item would cross the edge; an item wider than the bar
        // still gets a row of its own.
        if (!rowEmpty && x + size.width() > right) {
            ++row;
            x = left;
        }
        rects[i] = QRect(x, frame + vmargin + row * rowHeight, size.width(), rowHeight);
        x += size.width() + spacing;
        rowEmpty = false;
    }
    if (height) {
        // An empty bar keeps the height of one row of text, as a menu bar does.
        if (rowHeight == 0) {
            QStyleOptionMenuItem option;
            option.initFrom(this);
            option.menuItemType = QStyleOptionMenuItem::Normal;
            option.checkType = QStyleOptionMenuItem::NotCheckable;
            rowHeight = s->sizeFromContents(QStyle::CT_MenuBarItem, &option,
                                            QSize(0, fontMetrics().height()), this).height();
        }
        const int content = 2 * (frame + vmargin) + (row + 1) * rowHeight;
        QStyleOptionMenuItem option;
        option.initFrom(this);
        option.rect = QRect(0, 0, width, content);
        option.menuRect = option.rect;
        option.state = QStyle::State_None;
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NotCheckable;
        *height = s->sizeFromContents(QStyle::CT_MenuBar, &option, QSize(width, content), this).height();
    }
    return rects;
}

int TMenuBar::heightForWidth(int width) const
{
    int height = 0;
    place(width, &height);
    return height;
}

QSize TMenuBar::sizeHint() const
{
    // As wide as the parent (the bar spans its window), as high as that width needs.
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    return QSize(width, heightForWidth(width));
}

QSize TMenuBar::minimumSizeHint() const
{
    return QSize(0, heightForWidth(width()));
}

const QList<QRect>& TMenuBar::rects() const
{
    if (m_rectsWidth != width() || !m_sizesValid || m_rects.size() != actions().size()) {
        m_rects = place(width(), nullptr);
        m_rectsWidth = width();
    }
    return m_rects;
}

QRect TMenuBar::actionGeometry(QAction* action) const
{
    const qsizetype index = actions().indexOf(action);
    return index < 0 ? QRect() : rects().value(index);
}

QAction* TMenuBar::actionAt(const QPoint& pos) const
{
    const QList<QAction*> items = actions();
    const QList<QRect>& places = rects();
    for (int i = 0; i < items.size() && i < places.size(); ++i)
        if (places[i].contains(pos))
            return items[i];
    return nullptr;
}

void TMenuBar::relayout()
{
    m_rectsWidth = -1;
    update();
}

void TMenuBar::itemsChanged()
{
    m_sizesValid = false;
    relayout();
    updateGeometry();
    emit layoutChanged();
}

void TMenuBar::actionEvent(QActionEvent* e)
{
    switch (e->type()) {
    case QEvent::ActionRemoved:
        if (e->action() == m_current)
            setCurrent(nullptr);
        break;
    case QEvent::ActionChanged:
        // An item that went away or was disabled is highlighted no more.
        if (e->action() == m_current && (!e->action()->isVisible() || !e->action()->isEnabled()))
            setCurrent(nullptr);
        break;
    default:
        break;
    }
    itemsChanged();
}

void TMenuBar::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        itemsChanged();
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void TMenuBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

// ---------------------------------------------------------------- drawing

void TMenuBar::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    QRegion emptyArea(rect());
    const QList<QAction*> items = actions();
    const QList<QRect>& places = rects();
    int lastRowTop = 0;
    for (const QRect& r : places)
        if (!r.isEmpty())
            lastRowTop = std::max(lastRowTop, r.top());
    for (int i = 0; i < items.size() && i < places.size(); ++i) {
        const QRect r = places[i];
        if (r.isEmpty())
            continue;
        // A style may underline an item where it meets the bar's lower edge; rows above
        // the last one leave their bottom line to the bar's empty area, so the rows join.
        const QRect shown = r.top() < lastRowTop && !(items[i] == m_current && items[i]->isEnabled())
                              ? r.adjusted(0, 0, 0, -1)
                              : r;
        emptyArea -= shown;
        if (!e->rect().intersects(shown))
            continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, items[i]);
        option.rect = r;
        p.setClipRect(shown);
        style()->drawControl(QStyle::CE_MenuBarItem, &option, &p, this);
    }
    if (const int frame = style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, this)) {
        QRegion border;
        border += QRect(0, 0, frame, height());
        border += QRect(width() - frame, 0, frame, height());
        border += QRect(0, 0, width(), frame);
        border += QRect(0, height() - frame, width(), frame);
        p.setClipRegion(border);
        emptyArea -= border;
        QStyleOptionFrame option;
        option.rect = rect();
        option.palette = palette();
        option.state = QStyle::State_None;
        option.lineWidth = frame;
        option.midLineWidth = 0;
        style()->drawPrimitive(QStyle::PE_PanelMenuBar, &option, &p, this);
    }
    p.setClipRegion(emptyArea);
    QStyleOptionMenuItem option;
    option.palette = palette();
    option.state = QStyle::State_None;
    option.menuItemType = QStyleOptionMenuItem::EmptyArea;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.rect = rect();
    option.menuRect = rect();
    style()->drawControl(QStyle::CE_MenuBarEmptyArea, &option, &p, this);
}

// ---------------------------------------------------------------- highlight and choice

bool TMenuBar::takesPart(QAction* action) const
{
    return action && action->isEnabled() && !actionGeometry(action).isEmpty();
}

void TMenuBar::setCurrent(QAction* action)
{
    if (action == m_current)
        return;
    QAction* previous = m_current;
    m_current = action;
    update();
    if (action && m_menuMode && QAccessible::isActive()) {
        // In menu mode the highlighted item has the focus: a screen reader follows it.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(int(AccessibleMenuBar::Items(this).indexOf(action)));
        QAccessible::updateAccessibility(&focus);
    }
    if (action && action->isEnabled()) {
        // As a menu bar does: the item's status tip, and its hovered signal (which
        // makes the item's hint the application's hint).
        action->showStatusText(this);
        action->hover();
        emit hovered(action);
    } else if (previous) {
        QStatusTipEvent tip{QString()};
        QCoreApplication::sendEvent(this, &tip);
    }
}

bool TMenuBar::isBlocked() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != window();
}

void TMenuBar::choose(QAction* action)
{
    // Clicks and keys cannot reach a blocked bar; a request of an assistive tool can.
    if (!action || !action->isEnabled() || !action->isVisible() || isBlocked())
        return;
    if (action->menu()) {
        popUp(action);
        return;
    }
    // The command may open a modal window or destroy this one.
    QPointer<TMenuBar> self(this);
    QPointer<QAction> chosen(action);
    action->activate(QAction::Trigger);
    if (self && chosen)
        emit triggered(chosen);
}

void TMenuBar::popUp(QAction* action)
{
    auto* menu = action->menu<QMenu*>();
    if (!menu || !menu->isEnabled())
        return;
    const QRect r = actionGeometry(action);
    menu->popup(mapToGlobal(QPoint(r.left(), r.bottom() + 1)));
}

void TMenuBar::mouseMoveEvent(QMouseEvent* e)
{
    QAction* action = actionAt(e->position().toPoint());
    if (action && !action->isEnabled())
        action = nullptr;   // a disabled item stays dark
    // In menu mode the highlight stays where it is between items.
    if (action || (!m_menuMode && !m_mouseDown))
        setCurrent(action);
}

void TMenuBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (m_menuMode)
        leaveMenuMode();
    m_mouseDown = true;
    QAction* action = actionAt(e->position().toPoint());
    setCurrent(takesPart(action) ? action : nullptr);
    if (m_current && m_current->menu())
        popUp(m_current);
}

void TMenuBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_mouseDown) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_mouseDown = false;
    QAction* action = actionAt(e->position().toPoint());
    if (!takesPart(action) || action->menu()) {
        if (!action)
            setCurrent(nullptr);
        return;
    }
    QPointer<TMenuBar> self(this);
    choose(action);
    // Whatever the command showed meanwhile, the highlight follows the mouse again.
    if (self)
        setCurrent(nullptr);
}

void TMenuBar::leaveEvent(QEvent* e)
{
    if (!m_menuMode && !m_mouseDown)
        setCurrent(nullptr);
    QWidget::leaveEvent(e);
}

void TMenuBar::hideEvent(QHideEvent* e)
{
    leaveMenuMode();
    m_mouseDown = false;
    setCurrent(nullptr);
    QWidget::hideEvent(e);
}

bool TMenuBar::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ToolTip:
    case QEvent::QueryWhatsThis:
    case QEvent::WhatsThis:
        // An item shows no pop-up text: its hint goes to the application's hint.
        return true;
    default:
        return QWidget::event(e);
    }
}

// ---------------------------------------------------------------- menu mode

void TMenuBar::enterMenuMode()
{
    const QList<QAction*> items = actions();
    const auto first = std::find_if(items.begin(), items.end(), [this](QAction* a) { return takesPart(a); });
    if (first == items.end())
        return;   // nothing to choose
    m_menuMode = true;
    m_current = nullptr;
    setCurrent(*first);
    update();
}

void TMenuBar::leaveMenuMode()
{
    m_altPressed = false;
    if (!m_menuMode)
        return;
    m_menuMode = false;
    setCurrent(nullptr);
    update();
}

void TMenuBar::step(int direction)
{
    const QList<QAction*> items = actions();
    const int count = int(items.size());
    if (count == 0)
        return;
    int index = int(items.indexOf(m_current));
    if (index < 0)
        index = direction > 0 ? count - 1 : 0;
    // Round the ends: after the last item comes the first again.
    for (int n = 0; n < count; ++n) {
        index = (index + direction + count) % count;
        if (takesPart(items[index])) {
            setCurrent(items[index]);
            return;
        }
    }
}

void TMenuBar::menuKey(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        step(layoutDirection() == Qt::RightToLeft ? 1 : -1);
        break;
    case Qt::Key_Right:
        step(layoutDirection() == Qt::RightToLeft ? -1 : 1);
        break;
    case Qt::Key_Home:
        m_current = nullptr;
        step(1);
        break;
    case Qt::Key_End:
        m_current = nullptr;
        step(-1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (m_current && m_current->menu()) {
            QPointer<QAction> action = m_current;
            leaveMenuMode();
            if (action)
                popUp(action);
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        // Out of menu mode first: the command may run a window of its own.
        QPointer<QAction> action = m_current;
        leaveMenuMode();
        if (action)
            choose(action);
        break;
    }
    case Qt::Key_Escape:
    case Qt::Key_F10:
        leaveMenuMode();
        break;
    case Qt::Key_Alt:
        if (!e->isAutoRepeat())
            m_altPressed = true;   // released alone, it leaves
        break;
    default:
        break;
    }
}

bool TMenuBar::eventFilter(QObject* watched, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
        // A click anywhere else ends menu mode, and makes a held Alt no menu key.
        m_altPressed = false;
        if (m_menuMode && watched != this && watched->isWidgetType())
            leaveMenuMode();
        return false;
    case QEvent::WindowDeactivate:
        if (watched == window())
            leaveMenuMode();
        return false;
    default:
        return false;
    }
    // Keys once, as they reach a widget of this window (not the window system's window).
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !isVisible() || !isEnabled())
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const bool altAlone = key->key() == Qt::Key_Alt
                       && (key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == 0;
    if (m_menuMode) {
        // Every key is the bar's while in menu mode: no shortcut, no control sees it.
        if (e->type() == QEvent::ShortcutOverride) {
            e->accept();
        } else if (e->type() == QEvent::KeyPress) {
            menuKey(key);
        } else if (altAlone && m_altPressed && !key->isAutoRepeat()) {
            leaveMenuMode();
        }
        return true;
    }
    switch (e->type()) {
    case QEvent::KeyPress:
        if (key->isAutoRepeat())
            return false;
        if (altAlone) {
            m_altPressed = true;
            return false;
        }
        m_altPressed = false;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            enterMenuMode();
            return m_menuMode;
        }
        return false;
    case QEvent::KeyRelease:
        if (altAlone && m_altPressed && !key->isAutoRepeat()) {
            m_altPressed = false;
            enterMenuMode();
            return m_menuMode;
        }
        return false;
    default:
        return false;
    }
}
