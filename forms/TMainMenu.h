#pragma once

#include "TMenuItem.h"

#include <QList>
#include <QObject>
#include <QPointer>

// The menu bar of a window (the window's Menu): its items, in order.
class TMainMenu : public QObject {
    Q_OBJECT

public:
    explicit TMainMenu(QObject* owner = nullptr);

    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.value(index); }
    QList<TMenuItem*> ItemList() const;
    void Add(TMenuItem* item);
    // A nested item of the stored description.
    Q_INVOKABLE void AddChildComponent(QObject* child);

signals:
    // Items were added or removed.
    void Changed();

private:
    QList<QPointer<TMenuItem>> m_items;
};
