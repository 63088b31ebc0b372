/*
 * Wraps a push button that fills the control, and sends its clicks through the application's error
 * trap into Click.
 */
#include "TButton.h"

#include "TApplication.h"

#include <QPushButton>

TButton::TButton(QWidget* parent) : TControl(parent), m_button(new QPushButton(this))
{
    m_button->setAutoDefault(false);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (Application)
            Application->Protect([this] { Click(); });
    });
    resize(75, 25);
    // The tab stop is applied to FocusWidget(), so m_button must exist by now.
    SetTabStop(true);
}

QWidget* TButton::FocusWidget()
{
    return m_button;
}

void TButton::Click()
{
    // Set before OnClick runs, so the handler already finds it.
    if (m_modalResult != 0)
        if (auto* form = qobject_cast<TForm*>(window()))
            form->SetModalResult(m_modalResult);
    TControl::Click();
}

void TButton::CaptionChanged()
{
    m_button->setText(Caption());
}

void TButton::resizeEvent(QResizeEvent* e)
{
    m_button->setGeometry(rect());
    TControl::resizeEvent(e);
}
