#pragma once

#include <QObject>

// A collection stored in a window description as "Name = < item ... end >": the form reader
// adds one item per stored item and sets its properties. Found with qobject_cast.
class ICollection {
public:
    virtual ~ICollection() = default;
    // A new item, owned by the collection.
    virtual QObject* Add() = 0;
};

#define ICollection_iid "pgteszt.ICollection"
Q_DECLARE_INTERFACE(ICollection, ICollection_iid)
