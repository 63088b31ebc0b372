/*
 * Lets assistive tools read and press a navigator button. The factory wraps the widget, state()
 * adds whether it is held down, and doAction() only queues the click.
 */
#include "AccessibleNavigatorButton.h"

#include "NavigatorButton.h"

#include <QPointer>

AccessibleNavigatorButton::AccessibleNavigatorButton(NavigatorButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
}

QAccessibleInterface* AccessibleNavigatorButton::Factory(const QString& className, QObject* object)
{
    // Nullptr for another class, or for an object that is no widget, lets Qt go on to the other
    // installed factories.
    if (className == QLatin1String("NavigatorButton") && object && object->isWidgetType())
        return new AccessibleNavigatorButton(static_cast<NavigatorButton*>(object));
    return nullptr;
}

QAccessible::State AccessibleNavigatorButton::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = static_cast<QAbstractButton*>(widget())->isDown();
    return s;
}

QStringList AccessibleNavigatorButton::actionNames() const
{
    // The buttons take no focus: pressing is all there is to do.
    if (!widget()->isEnabled())
        return {};
    return {pressAction()};
}

void AccessibleNavigatorButton::doAction(const QString& actionName)
{
    if (actionName != pressAction() || !widget()->isEnabled())
        return;
    QPointer<QAbstractButton> button(static_cast<QAbstractButton*>(widget()));
    QMetaObject::invokeMethod(
        button.data(), [button] {
            // Looked at again because the button may have been deleted or disabled since the
            // request was queued; the guarded pointer then reads null.
            if (button && button->isEnabled())
                button->click();
        },
        Qt::QueuedConnection);
}

QStringList AccessibleNavigatorButton::keyBindingsForAction(const QString&) const
{
    return {};
}
