#pragma once

#include "TFont.h"
#include "TNotifyEvent.h"
#include "Types.h"
#include "db/TLoadable.h"

#include <QWidget>

// What every control of a window has: stored placement (Left, Top, Width, Height within
// the parent's client area), alignment, enabled and visible flags, caption, hint and its
// display, tab order and tab stop, font and colour (own or the parent's), and OnClick.
// Controls that wrap a Qt widget (buttons, memos, grids) put it inside and return it from
// FocusWidget().
class TControl : public QWidget, public TLoadable {
    Q_OBJECT
    Q_INTERFACES(TLoadable)
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(Forms::TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder)
    Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(bool ParentCtl3D READ ParentCtl3D WRITE SetParentCtl3D)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    explicit TControl(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TControl() override;

    int Left() const { return BoundsRect().x(); }
    void SetLeft(int left);
    int Top() const { return BoundsRect().y(); }
    void SetTop(int top);
    int Width() const { return BoundsRect().width(); }
    void SetWidth(int width);
    int Height() const { return BoundsRect().height(); }
    void SetHeight(int height);
    // The stored placement; a window's is its outer frame.
    virtual QRect BoundsRect() const;
    virtual void SetBounds(int left, int top, int width, int height);

    Forms::TAlign Align() const { return m_align; }
    void SetAlign(Forms::TAlign align);
    // The area aligned children share (a panel's inside its bevels, a window's below its menu).
    virtual QRect ClientRect() const { return rect(); }
    // Places the aligned children: top, bottom, left, right, then client.
    void Realign();

    bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    virtual bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }
    // Whether a pop-up hint shows; follows the parent's while ParentShowHint is on.
    bool ShowHint() const;
    void SetShowHint(bool show);
    bool ParentShowHint() const { return m_parentShowHint; }
    void SetParentShowHint(bool parentShowHint);

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order);
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool tabStop);

    TFont* Font() const { return m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parentFont);
    int Color() const { return m_color; }
    void SetColor(int color);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool parentColor);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool ctl3D) { m_ctl3D = ctl3D; m_parentCtl3D = false; }
    bool ParentCtl3D() const { return m_parentCtl3D; }
    void SetParentCtl3D(bool parentCtl3D) { m_parentCtl3D = parentCtl3D; }

    TNotifyEvent OnClick() const { return m_onClick; }
    void SetOnClick(const TNotifyEvent& handler) { m_onClick = handler; }

    // Runs OnClick; an error passes to the caller.
    virtual void Click();

    // The widget that takes the keyboard focus for this control.
    virtual QWidget* FocusWidget() { return this; }
    void SetFocus();
    bool Focused() const;

    TControl* ParentControl() const;

    // Loading from a stored description (TLoadable): lays the children out once loaded.
    void Loaded() override;

    // Proportional scaling by M/D of placement and own font.
    virtual void ChangeScale(int m, int d);

    // The first part of a hint "short|long" is the pop-up text, the second the long hint.
    static QString GetShortHint(const QString& hint);
    static QString GetLongHint(const QString& hint);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    // Called after the caption, font or colour changed.
    virtual void CaptionChanged() {}
    virtual void FontChanged();
    virtual void ColorChanged();
    // Focus policy of the focus widget when the control is not a tab stop.
    Qt::FocusPolicy m_nonTabFocus = Qt::ClickFocus;
    // Whether the control paints its own background in Color.
    void SetOpaque(bool opaque);
    void ApplyTabStop();
    void ParentPropertiesChanged();
    void RequestParentRealign();

private:
    // The control's font object says it changed: apply it, tell subclasses, pass it on.
    void FontObjectChanged();
    void ApplyFont();
    void ApplyColor();

    Forms::TAlign m_align = Forms::alNone;
    bool m_visible = true;
    QString m_caption;
    QString m_hint;
    bool m_showHint = false;
    bool m_parentShowHint = true;
    int m_tabOrder = -1;
    bool m_tabStop = false;
    TFont* m_font;
    bool m_parentFont = true;
    bool m_copyingParentFont = false;
    int m_color;
    bool m_parentColor = true;
    bool m_opaque = false;
    bool m_ctl3D = true;
    bool m_parentCtl3D = true;
    bool m_aligning = false;
    TNotifyEvent m_onClick;
};
