#pragma once

#include <QList>
#include "ICollection.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TParam;
class TComponent;

// The parameters of a query (a collection stored with the form as "Params = < item ... end >").
class TParams : public QObject, public ICollection {
    Q_OBJECT
    Q_INTERFACES(ICollection)

public:
    explicit TParams(TComponent* owner);

    // Appends a new parameter (the reader fills its properties). While the owner is loading,
    // the first Add replaces the list made from the statement text: stored parameters win.
    Q_INVOKABLE QObject* Add() override;
    TParam* AddParam(const QString& name);
    Q_INVOKABLE int Count() const { return int(m_items.size()); }
    TParam* Items(int index) const { return m_items.at(index); }
    TParam* operator[](int index) const { return m_items.at(index); }
    // The parameter of that name (without regard to case), or nullptr.
    TParam* FindParam(const QString& name) const;
    // The parameter of that name; raises EDatabaseError "Parameter '%s' not found" (with the
    // owner's name in front).
    TParam* ParamByName(const QString& name) const;
    void Clear();
    QStringList Names() const;

    // Re-creates the list for these marker names, keeping the parameters (type and value) of
    // names that stay.
    void Rebuild(const QStringList& names);
    // Called by the owner when loading ends.
    void LoadingDone() { m_replacedWhileLoading = false; }

private:
    TComponent* m_owner;
    QList<TParam*> m_items;
    bool m_replacedWhileLoading = false;
};
