/*
 * Presents the visible actions of a menu bar as accessible children. childCount, child and
 * indexOfChild all work on the list that Items builds afresh at each call, so an index means the
 * same action in all three until the bar changes. child and childAt get their interface objects
 * from ItemInterface.
 */
#include "AccessibleMenuBar.h"

#include "AccessibleMenuItem.h"
#include "TMenuBar.h"

#include <QAction>

AccessibleMenuBar::AccessibleMenuBar(TMenuBar* bar) : QAccessibleWidget(bar, QAccessible::MenuBar)
{
}

QAccessibleInterface* AccessibleMenuBar::Factory(const QString& className, QObject* object)
{
    // The static_cast checks nothing, so the name and type are tested first; null leaves the
    // object to Qt's other factories.
    if (className == QLatin1String("TMenuBar") && object && object->isWidgetType())
        return new AccessibleMenuBar(static_cast<TMenuBar*>(object));
    return nullptr;
}

QAccessibleInterface* AccessibleMenuBar::ItemInterface(TMenuBar* bar, QAction* action)
{
    if (!bar || !action)
        return nullptr;
    // The cache keeps one interface per action and drops it when the action goes.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(action);
    if (!iface) {
        iface = new AccessibleMenuItem(bar, action);
        // Registering hands ownership to the cache; without it, each call would allocate another
        // interface.
        QAccessible::registerAccessibleInterface(iface);
    }
    return iface;
}

QList<QAction*> AccessibleMenuBar::Items(const TMenuBar* bar)
{
    QList<QAction*> items;
    if (!bar)
        return items;
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions)
        if (action->isVisible())
            items.append(action);
    return items;
}

TMenuBar* AccessibleMenuBar::bar() const
{
    return static_cast<TMenuBar*>(widget());
}

int AccessibleMenuBar::childCount() const
{
    return int(Items(bar()).size());
}

QAccessibleInterface* AccessibleMenuBar::child(int index) const
{
    const QList<QAction*> items = Items(bar());
    if (index < 0 || index >= items.size())
        return nullptr;
    return ItemInterface(bar(), items[index]);
}

int AccessibleMenuBar::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // A hidden action is not in the list, and a foreign object casts to null, so both give -1.
    return int(Items(bar()).indexOf(qobject_cast<QAction*>(child->object())));
}

QAccessibleInterface* AccessibleMenuBar::childAt(int x, int y) const
{
    // Accessibility coordinates are on the screen, while actionAt expects the bar's own.
    QAction* action = bar()->actionAt(bar()->mapFromGlobal(QPoint(x, y)));
    return action && action->isVisible() ? ItemInterface(bar(), action) : nullptr;
}
