#pragma once

#include <QObject>

// A component that holds the non-visual components stored inside it in a window description
// (a query its persistent fields, a menu its items). The form reader finds it with
// qobject_cast.
class IComponentHolder {
public:
    virtual ~IComponentHolder() = default;
    // Raises when `child` is not of a kind this component holds.
    virtual void AddChildComponent(QObject* child) = 0;
};

#define IComponentHolder_iid "pgteszt.IComponentHolder"
Q_DECLARE_INTERFACE(IComponentHolder, IComponentHolder_iid)
