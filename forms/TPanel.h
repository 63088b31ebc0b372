/*
 * Declares a control whose frame is set by two bevel styles, one bevel width shared by both, and a
 * border width. The setters are out of line because each has to trigger a repaint, and the frame
 * setters a realignment too. ClientRect overrides the base class so that the space taken by the
 * frame is kept out of the client area.
 */
#pragma once

#include "TControl.h"

// A panel: a raised (or lowered) bevel, a border, a centred caption; holds controls in
// the area inside its bevels and border.
class TPanel : public TControl {
    Q_OBJECT
    Q_PROPERTY(Forms::TBevelCut BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(Forms::TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(Forms::TAlignment Alignment READ Alignment WRITE SetAlignment)

public:
    explicit TPanel(QWidget* parent = nullptr);

    Forms::TBevelCut BevelInner() const { return m_bevelInner; }
    void SetBevelInner(Forms::TBevelCut bevel);
    Forms::TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(Forms::TBevelCut bevel);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int width);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int width);
    Forms::TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(Forms::TAlignment alignment);

    // Inside the border and both bevels.
    QRect ClientRect() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // Caption and colour take no space from the client area, so a repaint is enough.
    void CaptionChanged() override { update(); }
    void ColorChanged() override { update(); }

private:
    void FrameChanged();

    // With these defaults only the outer bevel counts, and ClientRect is one pixel in from each
    // edge.
    Forms::TBevelCut m_bevelInner = Forms::bvNone;
    Forms::TBevelCut m_bevelOuter = Forms::bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    Forms::TAlignment m_alignment = Forms::taCenter;
};
