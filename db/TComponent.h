#pragma once

#include "TLoadable.h"

#include <QObject>
#include <QString>

// The base of every component: its owner is the Qt parent and its Name the objectName.
// Loaded from a stored description through TLoadable.
class TComponent : public QObject, public TLoadable {
    Q_OBJECT
    Q_INTERFACES(TLoadable)
    Q_PROPERTY(QString Name READ Name WRITE SetName)

public:
    Q_INVOKABLE explicit TComponent(QObject* AOwner = nullptr);

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    QObject* Owner() const { return parent(); }
};
