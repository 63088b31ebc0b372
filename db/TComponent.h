#pragma once

#include <QObject>
#include <QString>

// The base of every component: its owner is the Qt parent and its Name the objectName.
// The form reader calls BeginLoading() before it sets the stored properties and Loaded()
// once the whole form has been read and its references resolved.
class TComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)

public:
    Q_INVOKABLE explicit TComponent(QObject* AOwner = nullptr);

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    QObject* Owner() const { return parent(); }

    Q_INVOKABLE void BeginLoading();
    bool IsLoading() const { return m_loading; }
    // Called once after loading; clears the loading flag. Overrides do their deferred work
    // (a query stored as active opens here) and may throw.
    Q_INVOKABLE virtual void Loaded();

private:
    bool m_loading = false;
};
