/*
 * Holds menu items through guarded pointers without taking ownership, and signals each addition or
 * destruction.
 */
#include "TMainMenu.h"

TMainMenu::TMainMenu(QObject* owner) : QObject(owner) {}

QList<TMenuItem*> TMainMenu::ItemList() const
{
    QList<TMenuItem*> items;
    for (const QPointer<TMenuItem>& item : m_items)
        if (item)
            items.append(item);
    return items;
}

void TMainMenu::Add(TMenuItem* item)
{
    if (!item)
        return;
    m_items.append(item);
    connect(item, &QObject::destroyed, this, [this] {
        // QObject clears guarded pointers before it emits destroyed, so the dead item is already
        // null here.
        m_items.removeAll(nullptr);
        emit changed();
    });
    emit changed();
}

void TMainMenu::AddChildComponent(QObject* child)
{
    Add(qobject_cast<TMenuItem*>(child));
}
