#pragma once

#include <QObject>

// What the form reader asks of every component it builds: BeginLoading() before it sets the
// stored settings, Loaded() once the whole form has been read and its references resolved.
// Holds the one loading flag that components and controls share. The reader finds it with
// qobject_cast, so a renamed method breaks the build, not a run.
class TLoadable {
public:
    virtual ~TLoadable() = default;

    virtual void BeginLoading() { m_loading = true; }
    // Clears the loading flag. Overrides do their deferred work (a query stored as active
    // opens here) and may throw.
    virtual void Loaded() { m_loading = false; }
    bool IsLoading() const { return m_loading; }

private:
    bool m_loading = false;
};

#define TLoadable_iid "pgteszt.TLoadable"
Q_DECLARE_INTERFACE(TLoadable, TLoadable_iid)
