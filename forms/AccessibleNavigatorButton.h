#pragma once

#include <QAccessibleWidget>

class NavigatorButton;

// What assistive tools see of a navigator button: a push button named by its hint, with
// its enabled state and a press action that clicks it. The click runs from the event loop
// once the tool's request has returned, so a button that asks first (Delete) does not hold
// the tool until its confirmation box closes.
class AccessibleNavigatorButton : public QAccessibleWidget {
public:
    explicit AccessibleNavigatorButton(NavigatorButton* button);

    // The interface for a NavigatorButton, for QAccessible::installFactory.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;
};
