/*
 * Implements the behaviour shared by all controls: placement, alignment of children, inherited
 * font, colour and hint settings, and hint display. Changes to size, alignment or visibility lead
 * to Realign, which divides the client area among the aligned children. Font and colour changes
 * are applied to the Qt widget, reported through virtual hooks and handed to children that still
 * follow their parent. The flags m_aligning and m_copyingParentFont tell changes made by this code
 * from changes made by a caller.
 */
#include "TControl.h"

#include "TApplication.h"
#include "TFont.h"

#include <QHelpEvent>
#include <QPalette>
#include <QToolTip>
#include <algorithm>

TControl::TControl(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_font(new TFont(this)), m_color(Graphics::clBtnFace)
{
    // Connected before the parent's font is copied, so that the copy is noticed. ApplyFont still
    // follows, because without a parent, or with an equal font, nothing is copied.
    connect(m_font, &TFont::changed, this, &TControl::FontObjectChanged);
    ParentPropertiesChanged();
    ApplyFont();
}

TControl::~TControl() = default;

TControl* TControl::ParentControl() const
{
    // A window may have a parent widget, but it takes no font, colour, hint setting or alignment
    // from it.
    return isWindow() ? nullptr : qobject_cast<TControl*>(parentWidget());
}

QRect TControl::BoundsRect() const
{
    return geometry();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes become 0. An aligned control is then put back in its place by the parent: an
    // alTop one keeps the new height but not the new left or width.
    setGeometry(left, top, std::max(0, width), std::max(0, height));
    RequestParentRealign();
}

void TControl::SetLeft(int left)
{
    // Going through the virtual BoundsRect and SetBounds keeps the other three values in the same
    // terms, even where a subclass defines placement differently.
    const QRect r = BoundsRect();
    SetBounds(left, r.y(), r.width(), r.height());
}

void TControl::SetTop(int top)
{
    const QRect r = BoundsRect();
    SetBounds(r.x(), top, r.width(), r.height());
}

void TControl::SetWidth(int width)
{
    const QRect r = BoundsRect();
    SetBounds(r.x(), r.y(), width, r.height());
}

void TControl::SetHeight(int height)
{
    const QRect r = BoundsRect();
    SetBounds(r.x(), r.y(), r.width(), height);
}

void TControl::SetAlign(Forms::TAlign align)
{
    if (align == m_align)
        return;
    // Leaving an alignment also needs a new layout, since the siblings can take over the freed
    // space.
    const bool wasAligned = m_align != Forms::alNone;
    m_align = align;
    if (wasAligned || align != Forms::alNone)
        if (TControl* parent = ParentControl())
            parent->Realign();
}

void TControl::RequestParentRealign()
{
    if (m_align == Forms::alNone)
        return;
    if (TControl* parent = ParentControl())
        parent->Realign();
}

void TControl::Realign()
{
    // A nested call returns at once, so geometry changes made during a pass cannot start another
    // on the same control.
    if (m_aligning)
        return;
    m_aligning = true;
    QList<TControl*> children;
    for (QObject* child : this->children()) {
        auto* control = qobject_cast<TControl*>(child);
        // Visible() is the control's own flag, so children are laid out even while their window is
        // not yet shown.
        if (control && !control->isWindow() && control->Visible() && control->Align() != Forms::alNone)
            children.append(control);
    }
    QRect r = ClientRect();
    // right and bottom lie one past the last pixel, unlike QRect::right() and bottom(), so widths
    // are plain differences.
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    const Forms::TAlign order[] = {Forms::alTop, Forms::alBottom, Forms::alLeft, Forms::alRight,
                                   Forms::alClient};
    for (Forms::TAlign align : order) {
        // Controls at the same position keep their child order, as the sort is stable.
        QList<TControl*> group;
        for (TControl* c : children)
            if (c->Align() == align)
                group.append(c);
        // Within a side, the control nearer that side comes first.
        std::stable_sort(group.begin(), group.end(), [align](TControl* a, TControl* b) {
            const QRect ra = a->geometry(), rb = b->geometry();
            switch (align) {
            case Forms::alTop: return ra.y() < rb.y();
            case Forms::alBottom: return ra.y() + ra.height() > rb.y() + rb.height();
            case Forms::alLeft: return ra.x() < rb.x();
            case Forms::alRight: return ra.x() + ra.width() > rb.x() + rb.width();
            default: return false;
            }
        });
        // Each placed control shrinks the space left for the next. In a 200 by 100 area, an alTop
        // control 20 high gets (0, 0, 200, 20), an alLeft one 50 wide gets (0, 20, 50, 80), and
        // alClient gets the remaining (50, 20, 150, 80).
        for (TControl* c : group) {
            const QRect g = c->geometry();
            // Once the sides have used up the space, the remainder counts as 0 rather than
            // negative.
            const int w = std::max(0, right - left), h = std::max(0, bottom - top);
            switch (align) {
            case Forms::alTop:
                c->setGeometry(left, top, w, g.height());
                top += g.height();
                break;
            case Forms::alBottom:
                c->setGeometry(left, bottom - g.height(), w, g.height());
                bottom -= g.height();
                break;
            case Forms::alLeft:
                c->setGeometry(left, top, g.width(), h);
                left += g.width();
                break;
            case Forms::alRight:
                c->setGeometry(right - g.width(), top, g.width(), h);
                right -= g.width();
                break;
            case Forms::alClient:
                // The edges do not move here, so several alClient children get the same rectangle
                // and overlap.
                c->setGeometry(left, top, w, h);
                break;
            default:
                break;
            }
        }
    }
    m_aligning = false;
}

void TControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Realign();
}

void TControl::SetVisible(bool visible)
{
    // Kept apart from Qt's own state, which also depends on whether the parents are shown.
    m_visible = visible;
    setVisible(visible);
    if (m_align != Forms::alNone)
        if (TControl* parent = ParentControl())
            parent->Realign();
}

void TControl::SetCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    CaptionChanged();
}

bool TControl::ShowHint() const
{
    // Climbs until a control that has its own setting, or one without a parent control, gives the
    // answer.
    if (m_parentShowHint)
        if (TControl* parent = ParentControl())
            return parent->ShowHint();
    return m_showHint;
}

void TControl::SetShowHint(bool show)
{
    m_showHint = show;
    m_parentShowHint = false;
}

void TControl::SetParentShowHint(bool parentShowHint)
{
    m_parentShowHint = parentShowHint;
    if (!parentShowHint)
        if (TControl* parent = ParentControl())
            // Keep what was shown so far as the control's own setting.
            m_showHint = parent->ShowHint();
}

void TControl::SetTabOrder(int order)
{
    m_tabOrder = order;
}

void TControl::SetTabStop(bool tabStop)
{
    m_tabStop = tabStop;
    ApplyTabStop();
}

void TControl::ApplyTabStop()
{
    // Controls wrapping a Qt widget get the policy on the inner widget, because that is what takes
    // the focus.
    if (QWidget* w = FocusWidget())
        w->setFocusPolicy(m_tabStop ? Qt::StrongFocus : m_nonTabFocus);
}

void TControl::SetFocus()
{
    if (QWidget* w = FocusWidget())
        w->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const
{
    QWidget* w = const_cast<TControl*>(this)->FocusWidget();
    return w && w->hasFocus();
}

void TControl::SetParentFont(bool parentFont)
{
    m_parentFont = parentFont;
    if (parentFont)
        ParentPropertiesChanged();
}

void TControl::SetColor(int color)
{
    m_color = color;
    m_parentColor = false;
    ApplyColor();
    ColorChanged();
    // Children are written to directly because SetColor would clear their m_parentColor and end
    // the following.
    for (QObject* child : children())
        if (auto* c = qobject_cast<TControl*>(child); c && c->m_parentColor && !c->isWindow()) {
            c->m_color = color;
            c->ApplyColor();
            c->ColorChanged();
        }
}

void TControl::SetParentColor(bool parentColor)
{
    m_parentColor = parentColor;
    if (parentColor)
        ParentPropertiesChanged();
}

void TControl::SetOpaque(bool opaque)
{
    m_opaque = opaque;
    setAutoFillBackground(opaque);
    // ApplyColor skips controls that are not opaque, so a colour set earlier reaches the palette
    // only now.
    ApplyColor();
}

// Takes font and colour from the parent control where this control follows it.
void TControl::ParentPropertiesChanged()
{
    TControl* parent = ParentControl();
    if (!parent)
        return;
    if (m_parentFont && !m_font->SameAs(parent->Font())) {
        // The flag makes FontObjectChanged treat the change as inherited; without it, copying the
        // parent's font would switch m_parentFont off.
        m_copyingParentFont = true;
        m_font->Assign(parent->Font());
        m_copyingParentFont = false;
    }
    if (m_parentColor && m_color != parent->Color()) {
        m_color = parent->Color();
        ApplyColor();
        ColorChanged();
    }
}

void TControl::FontObjectChanged()
{
    // A font set on the control itself ends following the parent's.
    if (!m_copyingParentFont)
        m_parentFont = false;
    ApplyFont();
    FontChanged();
    // Each child's copy raises its own change notice, which carries the font on to the next level
    // down.
    for (QObject* child : children())
        if (auto* c = qobject_cast<TControl*>(child); c && c->m_parentFont && !c->isWindow()) {
            c->m_copyingParentFont = true;
            c->m_font->Assign(m_font);
            c->m_copyingParentFont = false;
        }
}

void TControl::ApplyFont()
{
    setFont(m_font->ToQFont());
    QPalette p = palette();
    const QColor text = m_font->ToQColor();
    // An invalid colour leaves the palette's text colours as they are.
    if (text.isValid()) {
        Graphics::SetEnabledTextColor(p, QPalette::WindowText, text);
        Graphics::SetEnabledTextColor(p, QPalette::Text, text);
        Graphics::SetEnabledTextColor(p, QPalette::ButtonText, text);
    }
    setPalette(p);
}

void TControl::ApplyColor()
{
    if (!m_opaque)
        return;
    const QColor c = Graphics::ColorToQColor(m_color);
    if (!c.isValid())
        return;
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

void TControl::FontChanged() {}
void TControl::ColorChanged() {}

void TControl::Loaded()
{
    TLoadable::Loaded();
    Realign();
}

void TControl::Click()
{
    m_onClick(this);
}

void TControl::ChangeScale(int m, int d)
{
    // Equal values change nothing, and a zero divisor cannot be used.
    if (m == d || d == 0)
        return;
    // The product is formed in 64 bits to avoid overflow, and the division drops the fraction: 25
    // scaled by 120/96 gives 31, not 31.25.
    const auto scale = [m, d](int v) { return int((qint64(v) * m) / d); };
    // A window's own placement is left alone here; only its font and contents are scaled.
    if (!isWindow()) {
        const QRect r = geometry();
        setGeometry(scale(r.x()), scale(r.y()), scale(r.width()), scale(r.height()));
    }
    // A font that follows the parent is not scaled here, as it takes the parent's scaled height
    // and would otherwise grow twice.
    if (!m_parentFont) {
        m_copyingParentFont = true;   // scaling keeps ParentFont as it is
        m_font->SetHeight(scale(m_font->Height()));
        m_copyingParentFont = false;
    }
    for (QObject* child : children())
        if (auto* c = qobject_cast<TControl*>(child); c && !c->isWindow()) {
            c->ChangeScale(m, d);
            if (c->m_parentFont)
                c->ParentPropertiesChanged();
        }
    // Resizing may have laid children out at their old sizes, so a last pass uses the scaled ones.
    Realign();
}

QString TControl::GetShortHint(const QString& hint)
{
    // Only the first bar divides: "Save|Store|all" gives "Save" here and "Store|all" in
    // GetLongHint. Without a bar both return the whole text.
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString TControl::GetLongHint(const QString& hint)
{
    const int bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

bool TControl::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ToolTip: {
        if (m_hint.isEmpty())
            break;   // no hint of its own: the parent's may show
        auto* help = static_cast<QHelpEvent*>(e);
        const QString text = GetShortHint(m_hint);
        // The control's setting and the application's must both allow the hint. A text such as
        // "|long" has an empty short part and shows no pop-up.
        if (ShowHint() && Application && Application->ShowHint() && !text.isEmpty())
            QToolTip::showText(help->globalPos(), text, this, QRect(), Application->HintHidePause());
        else
            QToolTip::hideText();
        // Handled even when nothing is shown, so a control with a hint of its own does not let the
        // parent's appear.
        return true;
    }
    case QEvent::ParentChange:
        // A control moved to another parent takes over that parent's font and colour where it
        // follows them.
        ParentPropertiesChanged();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}
