/*
 * Draws a panel as nested layers and reports the area they leave free. paintEvent works inward
 * through the outer bevel, the border and the inner bevel, then draws the caption in what remains.
 * ClientRect adds up the same layers from the same fields, so a change to one of the two has to be
 * made in the other.
 */
#include "TPanel.h"

#include <QPainter>
#include <algorithm>

TPanel::TPanel(QWidget* parent) : TControl(parent)
{
    m_nonTabFocus = Qt::NoFocus;
    SetOpaque(true);
    SetColor(Graphics::clBtnFace);
    resize(185, 41);
    ApplyTabStop();
}

void TPanel::FrameChanged()
{
    // The layers decide ClientRect, so the controls inside are realigned as well as the panel
    // repainted.
    Realign();
    update();
}

void TPanel::SetBevelInner(Forms::TBevelCut bevel) { m_bevelInner = bevel; FrameChanged(); }
void TPanel::SetBevelOuter(Forms::TBevelCut bevel) { m_bevelOuter = bevel; FrameChanged(); }
// The width never falls below 1, so a bevel is removed by setting it to bvNone, not by a width of
// 0.
void TPanel::SetBevelWidth(int width) { m_bevelWidth = std::max(1, width); FrameChanged(); }
void TPanel::SetBorderWidth(int width) { m_borderWidth = std::max(0, width); FrameChanged(); }
void TPanel::SetAlignment(Forms::TAlignment alignment) { m_alignment = alignment; update(); }

QRect TPanel::ClientRect() const
{
    // With a border of 3, a bevel width of 2 and both bevels set, the inset is 3 + 2 + 2 = 7, so a
    // 185 by 41 panel leaves 171 by 27.
    int inset = m_borderWidth;
    if (m_bevelOuter != Forms::bvNone)
        inset += m_bevelWidth;
    if (m_bevelInner != Forms::bvNone)
        inset += m_bevelWidth;
    return rect().adjusted(inset, inset, -inset, -inset);
}

namespace {

// A bevel of the given width: top and left in one colour, bottom and right in the other.
void frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width)
{
    // Each pass draws a ring one pixel thick and shrinks r, which stops the loop early once a
    // small panel has no room left.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
        p.setPen(topLeft);
        p.drawLine(l, b, l, t);
        p.drawLine(l, t, rt, t);
        p.setPen(bottomRight);
        p.drawLine(rt, t, rt, b);
        p.drawLine(rt, b, l, b);
        r.adjust(1, 1, -1, -1);
    }
}

// Leaves r as the area inside the bevel, ready for the next layer; bvNone leaves it unchanged.
void bevel(QPainter& p, QRect& r, Forms::TBevelCut cut, int width)
{
    const QColor light = Graphics::ColorToQColor(Graphics::clBtnHighlight);
    const QColor shadow = Graphics::ColorToQColor(Graphics::clBtnShadow);
    switch (cut) {
    case Forms::bvRaised: frame3D(p, r, light, shadow, width); break;
    case Forms::bvLowered: frame3D(p, r, shadow, light, width); break;
    case Forms::bvSpace: r.adjust(width, width, -width, -width); break;
    default: break;
    }
}

} // namespace

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    bevel(p, r, m_bevelOuter, m_bevelWidth);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    bevel(p, r, m_bevelInner, m_bevelWidth);
    if (Caption().isEmpty())
        return;
    int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    switch (m_alignment) {
    case Forms::taLeftJustify: flags |= Qt::AlignLeft; break;
    case Forms::taRightJustify: flags |= Qt::AlignRight; break;
    default: flags |= Qt::AlignHCenter; break;
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r, flags, Caption());
}
