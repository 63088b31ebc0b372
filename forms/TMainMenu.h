#pragma once

#include "TMenuItem.h"
#include "db/IComponentHolder.h"

#include <QList>
#include <QObject>
#include <QPointer>

// The menu bar of a window (the window's Menu): its items, in order.
class TMainMenu : public QObject, public IComponentHolder {
    Q_OBJECT
    Q_INTERFACES(IComponentHolder)

public:
    explicit TMainMenu(QObject* owner = nullptr);

    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.value(index); }
    QList<TMenuItem*> ItemList() const;
    void Add(TMenuItem* item);
    // A nested item of the stored description.
    void AddChildComponent(QObject* child) override;

signals:
    // Items were added or removed.
    void changed();

private:
    QList<QPointer<TMenuItem>> m_items;
};
