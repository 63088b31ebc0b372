#include "AccessibleMenuItem.h"

#include "TMenuBar.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

AccessibleMenuItem::AccessibleMenuItem(TMenuBar* bar, QAction* action) : m_bar(bar), m_action(action)
{
}

QString AccessibleMenuItem::PlainCaption(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 >= text.size())
                break;   // a trailing mark underlines nothing
            ++i;         // "&x" is x underlined, "&&" a plain "&"
        }
        plain.append(text[i]);
    }
    return plain;
}

bool AccessibleMenuItem::isValid() const
{
    return m_bar && m_action;
}

QObject* AccessibleMenuItem::object() const
{
    return m_action;
}

QWindow* AccessibleMenuItem::window() const
{
    return m_bar ? m_bar->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessibleMenuItem::focusChild() const
{
    return nullptr;
}

QAccessibleInterface* AccessibleMenuItem::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface* AccessibleMenuItem::parent() const
{
    return QAccessible::queryAccessibleInterface(m_bar.data());
}

QAccessibleInterface* AccessibleMenuItem::child(int) const
{
    return nullptr;
}

int AccessibleMenuItem::childCount() const
{
    return 0;
}

int AccessibleMenuItem::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QString AccessibleMenuItem::text(QAccessible::Text t) const
{
    if (!isValid())
        return QString();
    switch (t) {
    case QAccessible::Name:
        // Exactly as the bar shows it, blanks included.
        return PlainCaption(m_action->text());
    case QAccessible::Description:
        return m_action->statusTip();
    case QAccessible::Accelerator: {
        const QKeySequence key = QKeySequence::mnemonic(m_action->text());
        return key.isEmpty() ? QString() : key.toString(QKeySequence::NativeText);
    }
    default:
        return QString();
    }
}

void AccessibleMenuItem::setText(QAccessible::Text, const QString&)
{
    // The caption belongs to the menu item: assistive tools only read it.
}

QRect AccessibleMenuItem::rect() const
{
    if (!isValid())
        return QRect();
    const QRect r = m_bar->actionGeometry(m_action);
    return r.isEmpty() ? QRect() : QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
}

QAccessible::Role AccessibleMenuItem::role() const
{
    return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
}

QAccessible::State AccessibleMenuItem::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.invisible = !m_action->isVisible() || !m_bar->isVisible();
    s.offscreen = m_bar->actionGeometry(m_action).isEmpty();
    // Under a modal window the commands are out of reach, as they are for the mouse.
    s.disabled = !m_action->isEnabled() || !m_bar->isEnabled() || m_bar->isBlocked();
    s.focusable = !s.disabled;
    s.hotTracked = m_bar->activeAction() == m_action;
    s.focused = s.hotTracked && m_bar->inMenuMode();
    s.hasPopup = m_action->menu() != nullptr;
    s.checkable = m_action->isCheckable();
    s.checked = m_action->isChecked();
    return s;
}

void* AccessibleMenuItem::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList AccessibleMenuItem::actionNames() const
{
    if (!isValid() || m_action->isSeparator() || state().disabled)
        return {};
    return {m_action->menu() ? showMenuAction() : pressAction()};
}

void AccessibleMenuItem::doAction(const QString& actionName)
{
    if (!actionNames().contains(actionName))
        return;
    // The command may show a modal window: it runs from the event loop once the request
    // has returned, so the tool that asked is not held until that window closes.
    QMetaObject::invokeMethod(
        m_bar.data(), [bar = m_bar, action = m_action] {
            if (bar && action)
                bar->choose(action);
        },
        Qt::QueuedConnection);
}

QStringList AccessibleMenuItem::keyBindingsForAction(const QString&) const
{
    return {};
}
