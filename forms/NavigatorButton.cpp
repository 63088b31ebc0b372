/*
 * Sets up a navigator's picture button and paints it in one of two looks. The constructor takes
 * icon and accessible name from the same index, so the two must stay in step. paintEvent asks the
 * navigator which look applies on each repaint.
 */
#include "NavigatorButton.h"

#include "AccessibleNavigatorButton.h"
#include "NavigatorGlyphs.h"
#include "TDBNavigator.h"

#include <QAccessible>
#include <QPainter>

NavigatorButton::NavigatorButton(TDBNavigator* navigator, int index)
    : QToolButton(navigator), m_navigator(navigator)
{
    // The static's initialiser installs the accessibility factory once, with the first button,
    // however many follow.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(AccessibleNavigatorButton::Factory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setIcon(NavigatorGlyphs::Icon(index));
    setIconSize(QSize(NavigatorGlyphs::GlyphSize, NavigatorGlyphs::GlyphSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A picture button speaks its hint to assistive tools; that is no pop-up.
    setAccessibleName(TDBNavigator::HintText(TDBNavigator::ButtonKind(index)));
}

void NavigatorButton::paintEvent(QPaintEvent* event)
{
    if (m_navigator->Effective3D()) {
        QToolButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    p.fillRect(r, palette().color(down ? QPalette::Mid : QPalette::Button));
    p.setPen(palette().color(QPalette::Shadow));
    // A one-pixel outline extends one pixel past the rectangle's width and height, so it is shrunk
    // to keep the right and bottom edges visible.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap glyph = icon().pixmap(iconSize(), devicePixelRatio(), mode);
    // Centred in logical pixels: at ratio 2 a 32-pixel glyph counts as 16.
    const QSize logical = glyph.deviceIndependentSize().toSize();
    QPoint at((r.width() - logical.width()) / 2, (r.height() - logical.height()) / 2);
    if (down)
        at += QPoint(1, 1);
    p.drawPixmap(at, glyph);
}
