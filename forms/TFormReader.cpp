/*
 * Turns a parsed tree of object nodes into live Qt objects, writing each stored value through the
 * meta-object system. The reader hands text to FormParser and the resulting tree to a Builder,
 * which lives for one reading and shares its name table, line table and list of pending references
 * between the steps. Creation walks the tree recursively, and each setting passes from
 * setProperties through setProperty and writeValue to convert, which picks the conversion by the
 * property's type. References wait in the pending list because they may name a component that
 * comes later. Errors leave as exceptions, and nothing built so far is undone here.
 */
#include "TFormReader.h"

#include "EReadError.h"
#include "FormParser.h"
#include "Graphics.h"
#include "TClassRegistry.h"
#include "TForm.h"
#include "TNotifyEvent.h"
#include "db/IComponentHolder.h"
#include "db/ICollection.h"
#include "db/TLoadable.h"
#include "engine/ValueCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaProperty>
#include <QStringList>
#include <QVariant>
#include <climits>
#include <memory>
#include <optional>

namespace {

// ---------------------------------------------------------------------------
// Building the window from the tree.

void beginLoading(QObject* object)
{
    // Objects without the TLoadable interface are passed over, so a registered class need not take
    // part in loading.
    if (auto* loadable = qobject_cast<TLoadable*>(object))
        loadable->BeginLoading();
}

void loaded(QObject* object)
{
    if (auto* loadable = qobject_cast<TLoadable*>(object))
        loadable->Loaded();   // an error passes to the reader's caller
}

QMetaProperty findProperty(const QObject* object, const QString& name)
{
    // The exact name is tried first because that lookup is quick and finds the most derived
    // property. Only then are the names compared without regard to case, from the base class
    // upwards, so "caption" still finds Caption. With no match the result is an invalid property,
    // which callers must test with isValid().
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index >= 0)
        return meta->property(index);
    for (int i = 0; i < meta->propertyCount(); ++i)
        if (QString::fromLatin1(meta->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return meta->property(i);
    return {};
}

bool isObjectPointer(const QMetaProperty& p)
{
    return p.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

QString nameOf(const QObject* object)
{
    // Used for messages, where an object without a name would leave a gap; its class name stands
    // in.
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name;
}

// Holds the state of one reading of one window. The tables fill up while components are created
// and are used by the later steps, so build() is meant to run once per Builder.
class Builder {
public:
    Builder(TForm* form, const QString& file) : m_form(form), m_file(file) {}

    void build(const ObjectNode& root)
    {
        // metaObject() is virtual, and inside a constructor it answers for the class whose
        // constructor is running. Load therefore has to be called by the window class that the
        // description names; called from a base class, the comparison would see the base class's
        // name.
        const QString formClass = QString::fromLatin1(m_form->metaObject()->className());
        if (root.className.compare(formClass, Qt::CaseInsensitive) != 0)
            fail(root.line, QStringLiteral("The description is of class %1, not of %2").arg(root.className, formClass));
        m_form->setObjectName(root.name);
        // The window takes a place in the name table too: a component can refer to it by name, and
        // no component can use the same name.
        m_components.insert(root.name.toLower(), m_form);
        beginLoading(m_form);
        // The window's settings are written before any component exists. A setting such as
        // ActiveControl that names a component still works, because it is only noted here and
        // written by resolveReferences().
        setProperties(m_form, nameOf(m_form), root.properties);

        QList<QObject*> loadOrder;
        for (const ObjectNode& child : root.children)
            create(m_form, child, loadOrder);

        // References and members are in place before the first Loaded() call, so code run by a
        // notification finds the components connected and the window's members filled.
        resolveReferences();
        fillMembers(root);
        m_form->ScaleToScreen();

        // The window first, then each component after its own children.
        loaded(m_form);
        const QList<QPointer<QObject>> guarded = toGuarded(loadOrder);
        for (const QPointer<QObject>& component : guarded)
            if (component)
                loaded(component);
    }

private:
    // A reference that could not be written yet. The target is a guarded pointer, as other
    // settings are written between noting the reference and resolving it; the line and description
    // are kept so that a late error still points at the right place.
    struct Fixup {
        QPointer<QObject> target;
        QMetaProperty property;
        QString description;   // Owner.Property, for messages
        QString name;
        int line;
    };

    // Being marked noreturn lets the value functions end in fail() or invalid() without a return
    // statement after it.
    [[noreturn]] void fail(int line, const QString& message) const { throw EReadError(m_file, line, message); }

    // A guarded pointer turns null when its object is destroyed, so the loop in build() can skip a
    // component that the Loaded() of an earlier one has destroyed.
    static QList<QPointer<QObject>> toGuarded(const QList<QObject*>& objects)
    {
        QList<QPointer<QObject>> guarded;
        for (QObject* o : objects)
            guarded.append(o);
        return guarded;
    }

    void create(QObject* container, const ObjectNode& node, QList<QObject*>& loadOrder)
    {
        const TClassRegistry::Entry entry = TClassRegistry::Find(node.className);
        if (!entry.metaObject)
            fail(node.line, QStringLiteral("Class %1 not found").arg(node.className));
        // Names are unique over the whole form, not per container, and without regard to case:
        // Query1 and QUERY1 clash even in different panels. The reference lookup and the member
        // filling depend on this.
        if (m_components.contains(node.name.toLower()))
            fail(node.line, QStringLiteral("A component named %1 already exists").arg(node.name));

        auto* containerWidget = qobject_cast<QWidget*>(container);
        QObject* object = nullptr;
        // A control gets its container as parent, so it is shown inside it; a container that is
        // not a widget cannot serve.
        if (entry.isWidget()) {
            if (!containerWidget)
                fail(node.line, QStringLiteral("Control %1 cannot be placed inside %2")
                                    .arg(node.name, nameOf(container)));
            object = entry.create(containerWidget);
        } else {
            // Non-visual components belong to the window.
            object = entry.create(m_form);
            // Inside a widget a non-visual component needs no further link. Inside another
            // non-visual component the container must be told of its child, since the child was
            // created with the window and not with the container.
            if (!containerWidget) {
                auto* holder = qobject_cast<IComponentHolder*>(container);
                if (!holder)
                    fail(node.line, QStringLiteral("%1 cannot hold %2").arg(nameOf(container), node.name));
                holder->AddChildComponent(object);
            }
        }
        if (!object)
            fail(node.line, QStringLiteral("Class %1 could not be created").arg(node.className));
        object->setObjectName(node.name);
        m_components.insert(node.name.toLower(), object);
        m_lines.insert(object, node.line);
        // Must come before the first setting, so that a component knows its settings come from a
        // description and can put off work until Loaded().
        beginLoading(object);
        setProperties(object, node.name, node.properties);
        for (const ObjectNode& child : node.children)
            create(object, child, loadOrder);
        // Appended after the recursion, which puts children before their container. A Panel1
        // holding Button1 and Edit1 gives the order Button1, Edit1, Panel1.
        loadOrder.append(object);
    }

    void setProperties(QObject* object, const QString& owner, const QList<PropertyNode>& properties)
    {
        for (const PropertyNode& p : properties) {
            try {
                setProperty(object, owner, p);
            } catch (const EReadError&) {
                // This error already carries its line. It may come from an item of a collection,
                // whose settings pass through this method again, so wrapping it would add a second
                // prefix and replace the item's line with that of the outer setting.
                throw;
            } catch (const Exception& e) {
                // A component refusing a stored setting: say where it stands.
                fail(p.line, QStringLiteral("%1.%2: %3").arg(owner, p.name, e.Message()));
            }
        }
    }

    void setProperty(QObject* object, const QString& owner, const PropertyNode& p)
    {
        // Every part but the last leads to a sub-object; the last names the property to write. For
        // Font.Name the loop reads Font once and moves the target to that object, and Name is then
        // looked up there. A plain name such as Left skips the loop.
        const QStringList path = p.name.split(QLatin1Char('.'));
        QObject* target = object;
        QString description = owner;
        for (int i = 0; i + 1 < path.size(); ++i) {
            const QMetaProperty sub = findProperty(target, path[i]);
            description += QLatin1Char('.') + path[i];
            if (!sub.isValid())
                fail(p.line, QStringLiteral("Property %1 does not exist").arg(description));
            // Lines of a string list: X.Strings = ( ... )
            if (sub.metaType() == QMetaType::fromType<QStringList>() && i + 2 == path.size()
                && path[i + 1].compare(QLatin1String("Strings"), Qt::CaseInsensitive) == 0) {
                // A string list is a value and not an object, so there is nothing to step into.
                // The lines are written to the list property itself: SQL.Strings writes SQL.
                writeValue(target, sub, description, p.value);
                return;
            }
            if (!isObjectPointer(sub))
                fail(p.line, QStringLiteral("Property %1 has no settings of its own").arg(description));
            // The sub-object must exist already. A reference from the same description is still
            // pending at this point, so a path cannot lead through it unless the property had a
            // value before.
            target = sub.read(target).value<QObject*>();
            if (!target)
                fail(p.line, QStringLiteral("Property %1 is not assigned").arg(description));
        }
        description += QLatin1Char('.') + path.last();
        const QMetaProperty property = findProperty(target, path.last());
        // A read-only object property is let through because a collection is filled through its
        // pointer and never assigned. A reference to a read-only property is refused later, in
        // resolveReferences().
        if (!property.isValid() || (!property.isWritable() && !isObjectPointer(property)))
            fail(p.line, QStringLiteral("Property %1 does not exist").arg(description));
        writeValue(target, property, description, p.value);
    }

    [[noreturn]] void invalid(const QString& description, const Value& v) const
    {
        fail(v.line, QStringLiteral("Invalid value for %1: %2").arg(description, v.describe()));
    }

    void write(QObject* target, const QMetaProperty& property, const QString& description,
               const Value& v, const QVariant& value)
    {
        // Writability is tested here as well, since the X.Strings path arrives without the check
        // in setProperty(). A false result from Qt, such as for a value it cannot convert to the
        // property's type, is reported as an invalid value.
        if (!property.isWritable() || !property.write(target, value))
            invalid(description, v);
    }

    // Numbers and bare words are accepted as lines and become text, so (1 'a' b) gives "1", "a"
    // and "b". Any other item clears ok; callers must test it before using the result.
    static QStringList stringsOf(const Value& v, bool* ok)
    {
        QStringList lines;
        *ok = true;
        for (const Value& item : v.list) {
            if (item.kind == Value::String)
                lines.append(item.text);
            else if (item.kind == Value::Int)
                lines.append(QString::number(item.integer));
            else if (item.kind == Value::Ident)
                lines.append(item.text);
            else
                *ok = false;
        }
        return lines;
    }

    // One stored value: converted by the property's kind, then written once. A reference
    // is written when the whole form has been read; a collection's items are set one by one.
    void writeValue(QObject* target, const QMetaProperty& property, const QString& description, const Value& v)
    {
        // An empty result means that convert() has dealt with the value itself, as it does for
        // references and collections.
        if (const std::optional<QVariant> value = convert(target, property, description, v))
            write(target, property, description, v, *value);
    }

    std::optional<QVariant> convert(QObject* target, const QMetaProperty& property, const QString& description,
                                    const Value& v)
    {
        const QMetaType type = property.metaType();
        if (type == QMetaType::fromType<TNotifyEvent>())
            return handlerValue(description, v);
        // Qt reports a flag type as an enumeration too, so flags are excluded here and reach the
        // set conversion below.
        if (property.isEnumType() && !property.isFlagType())
            return enumValue(property, description, v);
        if (property.isFlagType())
            return setValue(property, description, v);
        if (isObjectPointer(property)) {
            placeObject(target, property, description, v);
            return std::nullopt;
        }
        if (engine::ValueCodec::isIntegerType(type))
            return integerValue(type, description, v);
        return scalarValue(type, description, v);
    }

    // A handler of the window, by name.
    QVariant handlerValue(const QString& description, const Value& v) const
    {
        if (v.kind != Value::Ident)
            invalid(description, v);
        // Bound at once, unlike a component reference: the handlers are methods of the window
        // class and exist before any component does. The handler is looked up on the window even
        // when the event belongs to a nested component.
        const TNotifyEvent handler = TNotifyEvent::bind(m_form, v.text);
        if (!handler)
            fail(v.line, QStringLiteral("Handler %1 for %2 not found in %3")
                             .arg(v.text, description, QString::fromLatin1(m_form->metaObject()->className())));
        return QVariant::fromValue(handler);
    }

    // An enumeration: one of its names, or its number.
    QVariant enumValue(const QMetaProperty& property, const QString& description, const Value& v) const
    {
        int number = 0;
        if (v.kind == Value::Ident) {
            bool ok = false;
            // Unlike property and component names, the names of enumeration values must match in
            // case.
            number = property.enumerator().keyToValue(v.text.toLatin1().constData(), &ok);
            if (!ok)
                invalid(description, v);
        } else if (v.kind == Value::Int) {
            number = int(v.integer);
        } else {
            invalid(description, v);
        }
        return asEnum(property, number);
    }

    // A set: the names of its members in brackets.
    QVariant setValue(const QMetaProperty& property, const QString& description, const Value& v) const
    {
        if (v.kind != Value::Set)
            invalid(description, v);
        // Members are joined bit by bit: values 1 and 4 give 5, a repeated member changes nothing,
        // and empty brackets give 0.
        int number = 0;
        for (const QString& member : v.set) {
            bool ok = false;
            const int bit = property.enumerator().keyToValue(member.toLatin1().constData(), &ok);
            if (!ok)
                invalid(description, v);
            number |= bit;
        }
        return asEnum(property, number);
    }

    // Enumerations and sets are held as int; the value goes as the property's own type.
    static QVariant asEnum(const QMetaProperty& property, int number)
    {
        const QMetaType type = property.metaType();
        // QVariant copies as many bytes from the address as the type is long, so this is done only
        // when the type has the size of an int. For another size the plain number is passed and
        // the conversion is left to the property write.
        return type.sizeOf() == int(sizeof(int)) ? QVariant(type, &number) : QVariant(number);
    }

    // A component: named now, resolved once the whole form has been read; or a collection's
    // items, each with its own settings.
    void placeObject(QObject* target, const QMetaProperty& property, const QString& description, const Value& v)
    {
        if (v.kind == Value::Ident) {
            // Only the name is noted. Whether the component exists and has a fitting class is
            // checked in resolveReferences(), when the name table is complete.
            m_fixups.append(Fixup{target, property, description, v.text, v.line});
            return;
        }
        if (v.kind != Value::Collection)
            invalid(description, v);
        // The collection belongs to the target and is only read here; items are added to the
        // existing object, and the property itself is not written.
        QObject* collection = property.read(target).value<QObject*>();
        if (!collection)
            fail(v.line, QStringLiteral("Property %1 is not assigned").arg(description));
        auto* items = qobject_cast<ICollection*>(collection);
        if (!items)
            fail(v.line, QStringLiteral("Property %1 is not a collection").arg(description));
        for (int i = 0; i < v.items.size(); ++i) {
            QObject* item = items->Add();
            if (!item)
                fail(v.line, QStringLiteral("%1 could not add an item").arg(description));
            // The index becomes part of the owner's name for messages: a wrong setting Name in the
            // first item of Query1.Params is reported as Query1.Params[0].Name.
            setProperties(item, QStringLiteral("%1[%2]").arg(description).arg(i), v.items[i]);
        }
    }

    // A number, or a named constant such as a colour (clBtnFace).
    QVariant integerValue(const QMetaType type, const QString& description, const Value& v) const
    {
        qint64 number = 0;
        if (v.kind == Value::Int) {
            number = v.integer;
        } else if (v.kind == Value::Ident) {
            int constant = 0;
            if (!Graphics::IdentToInt(v.text, constant))
                invalid(description, v);
            number = constant;
        } else {
            invalid(description, v);
        }
        // Other integer types receive the full 64-bit number, and the property write converts it
        // to their own type.
        if (type.id() != QMetaType::Int && type.id() != QMetaType::UInt)
            return QVariant(number);
        // Colours are 32-bit patterns with the high bit set.
        if (number < INT_MIN || number > UINT_MAX)
            invalid(description, v);
        // Going through quint32 keeps the 32-bit pattern whichever way the number was written:
        // 4294967295 becomes -1 in an int property, and -1 becomes 4294967295 in an unsigned one.
        return type.id() == QMetaType::Int ? QVariant(int(quint32(number))) : QVariant(uint(quint32(number)));
    }

    // True or False, without regard to case.
    static std::optional<bool> booleanWord(const QString& word)
    {
        if (word.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (word.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    }

    // A string, lines, a truth value, a real number, or any of these for a variant property.
    QVariant scalarValue(const QMetaType type, const QString& description, const Value& v) const
    {
        bool ok = false;
        switch (type.id()) {
        case QMetaType::QString:
            if (v.kind != Value::String)
                invalid(description, v);
            return v.text;
        case QMetaType::QStringList: {
            const QStringList lines = stringsOf(v, &ok);
            // Both tests are needed: ok speaks only for the items of the list, and a value that is
            // not a list may have no items to object to.
            if (v.kind != Value::List || !ok)
                invalid(description, v);
            return lines;
        }
        case QMetaType::Bool: {
            const std::optional<bool> truth = v.kind == Value::Ident ? booleanWord(v.text) : std::nullopt;
            if (!truth)
                invalid(description, v);
            return *truth;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            // A real number without a fraction may be stored as an integer, so 3 is accepted and
            // becomes 3.0. Text is not converted.
            if (v.kind == Value::Int)
                return double(v.integer);
            if (v.kind != Value::Float)
                invalid(description, v);
            return v.real;
        case QMetaType::QVariant:
            return variantValue(description, v);
        default:
            fail(v.line, QStringLiteral("Property %1 cannot be stored").arg(description));
        }
    }

    QVariant variantValue(const QString& description, const Value& v) const
    {
        switch (v.kind) {
        case Value::String: return QVariant(v.text);
        // The smallest fitting type is chosen, as the receiver of a variant can see the
        // difference: 5 is held as an int, 3000000000 as a 64-bit number.
        case Value::Int: return v.integer >= INT_MIN && v.integer <= INT_MAX ? QVariant(int(v.integer)) : QVariant(v.integer);
        case Value::Float: return QVariant(v.real);
        case Value::Ident:
            if (const std::optional<bool> truth = booleanWord(v.text))
                return QVariant(*truth);
            if (v.text.compare(QLatin1String("Null"), Qt::CaseInsensitive) != 0)
                invalid(description, v);
            // Null is stored as a QVariant without a type, which differs from an empty string or
            // zero.
            return QVariant();
        case Value::List: {
            bool ok = false;
            const QStringList lines = stringsOf(v, &ok);
            if (!ok)
                invalid(description, v);
            return QVariant(lines);
        }
        default:
            invalid(description, v);
        }
    }

    // Runs once all components are in the name table, so the order of the form does not matter: a
    // query may name an update object that is described after it.
    void resolveReferences()
    {
        for (const Fixup& f : std::as_const(m_fixups)) {
            if (!f.target)
                continue;
            QObject* component = m_components.value(f.name.toLower());
            if (!component)
                fail(f.line, QStringLiteral("Component %1 not found (%2)").arg(f.name, f.description));
            const QMetaObject* wanted = f.property.metaType().metaObject();
            // Checked before the write so that the message can name both classes. Without a
            // meta-object for the wanted class the decision is left to the write below.
            if (wanted && !component->metaObject()->inherits(wanted))
                fail(f.line, QStringLiteral("Invalid value for %1: %2 is a %3, not a %4")
                                 .arg(f.description, f.name, QString::fromLatin1(component->metaObject()->className()),
                                      QString::fromLatin1(wanted->className())));
            if (!f.property.isWritable() || !f.property.write(f.target, QVariant::fromValue(component)))
                fail(f.line, QStringLiteral("Invalid value for %1: %2").arg(f.description, f.name));
        }
    }

    // The window class's own published members (Q_PROPERTY(TQuery* Query1 MEMBER Query1)).
    void fillMembers(const ObjectNode& root)
    {
        const QMetaObject* meta = m_form->metaObject();
        // Qt numbers inherited properties first, so starting at TForm's own count leaves only
        // those added by derived classes. A component that happens to be called Menu therefore
        // does not overwrite the window's Menu property.
        for (int i = TForm::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty member = meta->property(i);
            if (!isObjectPointer(member) || !member.isWritable())
                continue;
            QObject* component = m_components.value(QString::fromLatin1(member.name()).toLower());
            // A member without a component of its name keeps its value, and the window is never
            // put into a member of its own.
            if (!component || component == m_form)
                continue;
            const QMetaObject* wanted = member.metaType().metaObject();
            // The member's declared class must be the component's class or one of its bases: a
            // TQuery member refuses a component of an unrelated class. The error points at the
            // line where the component is described.
            if (wanted && !component->metaObject()->inherits(wanted))
                fail(m_lines.value(component, root.line),
                     QStringLiteral("%1.%2 is a %3, but the description makes a %4")
                         .arg(QString::fromLatin1(meta->className()), QString::fromLatin1(member.name()),
                              QString::fromLatin1(wanted->className()),
                              QString::fromLatin1(component->metaObject()->className())));
            member.write(m_form, QVariant::fromValue(component));
        }
    }

    TForm* m_form;
    QString m_file;
    QHash<QString, QObject*> m_components;   // by lower-case name
    // The line on which each component's block stands, kept for errors found after the tree has
    // been walked.
    QHash<QObject*, int> m_lines;
    QList<Fixup> m_fixups;
};

} // namespace

TFormReader::TFormReader(TForm* form, const QString& path) : m_form(form), m_path(path) {}

void TFormReader::Read()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Cannot read the window description %1: %2").arg(m_path, file.errorString()));
    // The text is taken as UTF-8. Messages get the bare file name, so :/path/unit.form appears as
    // unit.form.
    ReadText(QString::fromUtf8(file.readAll()), QFileInfo(m_path).fileName());
}

void TFormReader::ReadText(const QString& text, const QString& fileName)
{
    Builder builder(m_form, fileName);
    // The whole text is parsed before build() starts, so an error raised by the parser leaves the
    // window untouched.
    builder.build(FormParser::parse(text, fileName));
}

