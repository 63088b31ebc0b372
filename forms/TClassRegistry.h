#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <type_traits>

// The classes a stored description may name, by class name. The standard controls and
// the data-access components are registered on first use (FormClasses.cpp); any layer may
// add its own with Register<T>().
class TClassRegistry {
public:
    // Creates a component: a control inside parent (a widget), or a non-visual component
    // owned by parent.
    using Factory = std::function<QObject*(QObject* parent)>;

    struct Entry {
        const QMetaObject* metaObject = nullptr;
        Factory create;
        bool isWidget() const { return metaObject && metaObject->inherits(&QWidget::staticMetaObject); }
    };

    template <class T>
    static void Register()
    {
        if constexpr (std::is_base_of_v<QWidget, T>)
            Register(&T::staticMetaObject, [](QObject* parent) -> QObject* {
                return new T(qobject_cast<QWidget*>(parent));
            });
        else
            Register(&T::staticMetaObject, [](QObject* parent) -> QObject* { return new T(parent); });
    }
    static void Register(const QMetaObject* metaObject, Factory factory);

    // The class of that name (letter case ignored); an empty entry when there is none.
    static Entry Find(const QString& className);
    static QStringList ClassNames();
};

// The classes every window may use: controls, menus, data-access components, fields.
void RegisterStandardClasses();
