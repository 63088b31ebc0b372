#pragma once

#include <QAccessibleWidget>
#include <QList>

class QAction;
class TMenuBar;

// What assistive tools see of a TMenuBar: a menu bar whose children are its items, each
// a menu item with its caption and a press action (AccessibleMenuItem).
class AccessibleMenuBar : public QAccessibleWidget {
public:
    explicit AccessibleMenuBar(TMenuBar* bar);

    // The interface for a TMenuBar, for QAccessible::installFactory.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);
    // The child interface of one item, made and registered on first use.
    static QAccessibleInterface* ItemInterface(TMenuBar* bar, QAction* action);
    // The items assistive tools see, in bar order: the shown ones.
    static QList<QAction*> Items(const TMenuBar* bar);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    TMenuBar* bar() const;
};
