/*
 * Keeps the ordered list of a query's parameters and owns them. Rebuild matches the list to the
 * markers of a statement, Add takes in stored parameters while the form loads, and lookups ignore
 * case. Clear and Rebuild delete parameters, so pointers handed out earlier may dangle.
 */
#include "TParams.h"

#include "EDatabaseError.h"
#include "TComponent.h"
#include "TParam.h"

TParams::TParams(TComponent* owner)
    : QObject(owner), m_owner(owner)
{
}

QObject* TParams::Add()
{
    // Stored parameters replace those made from the statement text while the form loads.
    if (m_owner && m_owner->IsLoading() && !m_replacedWhileLoading) {
        Clear();
        // Makes the second and later stored items append instead of clearing again; LoadingDone
        // resets it.
        m_replacedWhileLoading = true;
    }
    auto* param = new TParam(this);
    m_items.append(param);
    return param;
}

TParam* TParams::AddParam(const QString& name)
{
    auto* param = new TParam(this);
    param->SetName(name);
    m_items.append(param);
    return param;
}

TParam* TParams::FindParam(const QString& name) const
{
    for (TParam* p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const
{
    if (TParam* p = FindParam(name))
        return p;
    throw EDatabaseError(m_owner, QStringLiteral("Parameter '%1' not found").arg(name));
}

void TParams::Clear()
{
    qDeleteAll(m_items);
    m_items.clear();
}

QStringList TParams::Names() const
{
    QStringList names;
    for (TParam* p : m_items)
        names << p->Name();
    return names;
}

void TParams::Rebuild(const QStringList& names)
{
    QList<TParam*> kept;
    for (const QString& name : names) {
        // With items a, b and names b, c: b moves to kept with its value, c is created, and a
        // stays behind in m_items and is deleted below.
        TParam* p = FindParam(name);
        if (p && !kept.contains(p)) {
            m_items.removeOne(p);
            kept.append(p);
        } else {
            auto* fresh = new TParam(this);
            fresh->SetName(name);
            kept.append(fresh);
        }
    }
    qDeleteAll(m_items);
    m_items = kept;
}
