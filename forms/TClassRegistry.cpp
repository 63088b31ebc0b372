/*
 * Keeps a process-wide table of creatable classes under lower-case names; lookups first make sure
 * the standard classes are in it.
 */
#include "TClassRegistry.h"

#include <QHash>
#include <mutex>

namespace {

QHash<QString, TClassRegistry::Entry>& table()
{
    static QHash<QString, TClassRegistry::Entry> entries;
    return entries;
}

void ensureStandardClasses()
{
    // Runs on the first lookup, not in Register, which would re-enter this call when the standard
    // classes register themselves.
    static std::once_flag once;
    std::call_once(once, [] { RegisterStandardClasses(); });
}

} // namespace

void TClassRegistry::Register(const QMetaObject* metaObject, Factory factory)
{
    // A later registration under the same name replaces the earlier one.
    table().insert(QString::fromLatin1(metaObject->className()).toLower(),
                   Entry{metaObject, std::move(factory)});
}

TClassRegistry::Entry TClassRegistry::Find(const QString& className)
{
    ensureStandardClasses();
    return table().value(className.toLower());
}

QStringList TClassRegistry::ClassNames()
{
    ensureStandardClasses();
    QStringList names;
    for (const Entry& e : std::as_const(table()))
        names.append(QString::fromLatin1(e.metaObject->className()));
    names.sort();
    return names;
}
