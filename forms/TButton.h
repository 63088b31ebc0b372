#pragma once

#include "TControl.h"

class QPushButton;

// A push button. A click (mouse, Space, or Enter on the focused button) sets the
// window's modal result when the button has one, then runs OnClick in the error trap.
class TButton : public TControl {
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)

public:
    explicit TButton(QWidget* parent = nullptr);

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }

    void Click() override;
    QWidget* FocusWidget() override;
    QPushButton* Button() const { return m_button; }

protected:
    void CaptionChanged() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPushButton* m_button;
    int m_modalResult = 0;
};
