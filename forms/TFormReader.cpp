#include "TFormReader.h"

#include "EReadError.h"
#include "Graphics.h"
#include "TClassRegistry.h"
#include "TForm.h"
#include "TNotifyEvent.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QStringList>
#include <QVariant>
#include <climits>
#include <memory>

namespace {

// ---------------------------------------------------------------------------
// The text: tokens and a tree of objects, properties and values.

enum class Tok { End, Ident, Int, Float, String, Symbol, Binary };

struct Token {
    Tok kind = Tok::End;
    QString text;       // identifier, string value, symbol, binary digits
    qint64 integer = 0;
    double real = 0;
    int line = 0;
};

struct PropertyNode;

struct Value {
    enum Kind { Int, Float, String, Ident, Set, List, Collection, Binary } kind = Int;
    qint64 integer = 0;
    double real = 0;
    QString text;                       // string, identifier, binary digits
    QStringList set;                    // set members
    QList<Value> list;                  // list items
    QList<QList<PropertyNode>> items;   // collection items
    int line = 0;

    QString describe() const;
};

struct PropertyNode {
    QString name;
    Value value;
    int line = 0;
};

struct ObjectNode {
    QString name;
    QString className;
    int line = 0;
    QList<PropertyNode> properties;
    QList<ObjectNode> children;
};

QString Value::describe() const
{
    switch (kind) {
    case Int: return QString::number(integer);
    case Float: return QString::number(real);
    case String: return QLatin1Char('\'') + text + QLatin1Char('\'');
    case Ident: return text;
    case Set: return QLatin1Char('[') + set.join(QLatin1String(", ")) + QLatin1Char(']');
    case List: return QStringLiteral("a list");
    case Collection: return QStringLiteral("a collection");
    case Binary: return QStringLiteral("binary data");
    }
    return {};
}

class Lexer {
public:
    Lexer(const QString& text, const QString& file) : m_text(text), m_file(file) {}

    Token next()
    {
        if (m_peeked) {
            m_peeked = false;
            return m_peek;
        }
        return scan();
    }
    const Token& peek()
    {
        if (!m_peeked) {
            m_peek = scan();
            m_peeked = true;
        }
        return m_peek;
    }
    [[noreturn]] void fail(int line, const QString& message) const { throw EReadError(m_file, line, message); }
    const QString& file() const { return m_file; }

    // The inside of { } after the opening brace: hexadecimal digits.
    Token binary(int line)
    {
        Token t;
        t.kind = Tok::Binary;
        t.line = line;
        while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('}')) {
            const QChar c = m_text[m_pos++];
            if (c == QLatin1Char('\n'))
                ++m_line;
            else if (isxdigit(c.unicode()) && c.unicode() < 128)
                t.text += c;
            else if (!c.isSpace())
                fail(m_line, QStringLiteral("Invalid binary data"));
        }
        if (m_pos >= m_text.size())
            fail(line, QStringLiteral("'}' expected"));
        ++m_pos;
        return t;
    }

private:
    static bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    static bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }

    Token scan()
    {
        skipSpace();
        Token t;
        t.line = m_line;
        if (m_pos >= m_text.size())
            return t;
        const QChar c = m_text[m_pos];
        if (isIdentStart(c)) {
            const int start = m_pos;
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos]))
                ++m_pos;
            t.kind = Tok::Ident;
            t.text = m_text.mid(start, m_pos - start);
            return t;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return string(t);
        if (c.isDigit() || c == QLatin1Char('$')
            || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && m_pos + 1 < m_text.size()
                && (m_text[m_pos + 1].isDigit() || m_text[m_pos + 1] == QLatin1Char('$'))))
            return number(t);
        ++m_pos;
        t.kind = Tok::Symbol;
        t.text = c;
        return t;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\n')) {
                ++m_line;
                ++m_pos;
            } else if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    Token number(Token& t)
    {
        const int start = m_pos;
        bool negative = false;
        if (m_text[m_pos] == QLatin1Char('-') || m_text[m_pos] == QLatin1Char('+')) {
            negative = m_text[m_pos] == QLatin1Char('-');
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('$')) {
            ++m_pos;
            const int digits = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].unicode() < 128 && isxdigit(m_text[m_pos].unicode()))
                ++m_pos;
            bool ok = false;
            const qint64 v = m_text.mid(digits, m_pos - digits).toLongLong(&ok, 16);
            if (!ok)
                fail(t.line, QStringLiteral("Invalid number %1").arg(m_text.mid(start, m_pos - start)));
            t.kind = Tok::Int;
            t.integer = negative ? -v : v;
            return t;
        }
        while (m_pos < m_text.size() && m_text[m_pos].isDigit())
            ++m_pos;
        bool real = false;
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == QLatin1Char('.') && m_text[m_pos + 1].isDigit()) {
            real = true;
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char('e') || m_text[m_pos] == QLatin1Char('E'))) {
            int p = m_pos + 1;
            if (p < m_text.size() && (m_text[p] == QLatin1Char('-') || m_text[p] == QLatin1Char('+')))
                ++p;
            if (p < m_text.size() && m_text[p].isDigit()) {
                real = true;
                m_pos = p;
                while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                    ++m_pos;
            }
        }
        const QString literal = m_text.mid(start, m_pos - start);
        bool ok = false;
        if (real) {
            t.kind = Tok::Float;
            t.real = literal.toDouble(&ok);
        } else {
            t.kind = Tok::Int;
            t.integer = literal.toLongLong(&ok);
        }
        if (!ok)
            fail(t.line, QStringLiteral("Invalid number %1").arg(literal));
        return t;
    }

    // 'quoted' parts ('' is one quote) and #code characters, written without blanks between.
    Token string(Token& t)
    {
        t.kind = Tok::String;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\'')) {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text[m_pos] == QLatin1Char('\n'))
                        fail(t.line, QStringLiteral("Unterminated string"));
                    const QChar s = m_text[m_pos++];
                    if (s == QLatin1Char('\'')) {
                        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\'')) {
                            t.text += s;
                            ++m_pos;
                            continue;
                        }
                        break;
                    }
                    t.text += s;
                }
            } else if (c == QLatin1Char('#')) {
                ++m_pos;
                const int start = m_pos;
                int base = 10;
                if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('$')) {
                    base = 16;
                    ++m_pos;
                }
                const int digits = m_pos;
                while (m_pos < m_text.size() && m_text[m_pos].unicode() < 128
                       && (base == 16 ? isxdigit(m_text[m_pos].unicode()) : m_text[m_pos].isDigit()))
                    ++m_pos;
                bool ok = false;
                const uint code = m_text.mid(digits, m_pos - digits).toUInt(&ok, base);
                if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    fail(t.line, QStringLiteral("Invalid character code #%1").arg(m_text.mid(start, m_pos - start)));
                const char32_t ch = code;
                t.text += QString::fromUcs4(&ch, 1);
            } else {
                break;
            }
        }
        return t;
    }

    QString m_text;
    QString m_file;
    int m_pos = 0;
    int m_line = 1;
    Token m_peek;
    bool m_peeked = false;
};

class Parser {
public:
    explicit Parser(Lexer& lexer) : m_lex(lexer) {}

    // Objects and lists nest by recursion; a description nested deeper than any window
    // could be is refused before it exhausts the stack.
    static constexpr int MaxDepth = 200;

    ObjectNode document()
    {
        ObjectNode root = object();
        const Token t = m_lex.next();
        if (t.kind != Tok::End)
            m_lex.fail(t.line, QStringLiteral("Text after the end of the description"));
        return root;
    }

private:
    // Counts one level of nesting for as long as it lives.
    class Nesting {
    public:
        Nesting(Parser& parser, int line) : m_parser(parser)
        {
            if (++m_parser.m_depth > MaxDepth)
                m_parser.m_lex.fail(line, QStringLiteral("The description is nested too deeply"));
        }
        ~Nesting() { --m_parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& m_parser;
    };

    static bool isWord(const Token& t, const char* word)
    {
        return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    static bool isSymbol(const Token& t, char symbol)
    {
        return t.kind == Tok::Symbol && t.text == QLatin1Char(symbol);
    }
    static bool startsObject(const Token& t)
    {
        return isWord(t, "object") || isWord(t, "inherited") || isWord(t, "inline");
    }
    void expectSymbol(char symbol)
    {
        const Token t = m_lex.next();
        if (!isSymbol(t, symbol))
            m_lex.fail(t.line, QStringLiteral("'%1' expected").arg(QLatin1Char(symbol)));
    }
    static bool isPlainName(const QString& name)
    {
        return !name.isEmpty() && !name.contains(QLatin1Char('.'));
    }

    ObjectNode object()
    {
        Token t = m_lex.next();
        if (!startsObject(t))
            m_lex.fail(t.line, QStringLiteral("'object' expected"));
        const Nesting nesting(*this, t.line);
        ObjectNode node;
        node.line = t.line;
        t = m_lex.next();
        if (t.kind != Tok::Ident || !isPlainName(t.text))
            m_lex.fail(t.line, QStringLiteral("Component name expected"));
        node.name = t.text;
        expectSymbol(':');
        t = m_lex.next();
        if (t.kind != Tok::Ident || !isPlainName(t.text))
            m_lex.fail(t.line, QStringLiteral("Class name expected"));
        node.className = t.text;
        if (isSymbol(m_lex.peek(), '[')) {
            m_lex.next();
            if (m_lex.next().kind != Tok::Int)
                m_lex.fail(node.line, QStringLiteral("Index expected"));
            expectSymbol(']');
        }
        for (;;) {
            const Token& p = m_lex.peek();
            if (p.kind == Tok::End)
                m_lex.fail(p.line, QStringLiteral("'end' expected for %1").arg(node.name));
            if (isWord(p, "end")) {
                m_lex.next();
                break;
            }
            if (startsObject(p)) {
                node.children.append(object());
                continue;
            }
            node.properties.append(property());
        }
        return node;
    }

    PropertyNode property()
    {
        const Token t = m_lex.next();
        if (t.kind != Tok::Ident)
            m_lex.fail(t.line, QStringLiteral("Property name expected"));
        PropertyNode p;
        p.name = t.text;
        p.line = t.line;
        expectSymbol('=');
        p.value = value();
        return p;
    }

    Value value()
    {
        const Token t = m_lex.next();
        Value v;
        v.line = t.line;
        switch (t.kind) {
        case Tok::Int:
            v.kind = Value::Int;
            v.integer = t.integer;
            return v;
        case Tok::Float:
            v.kind = Value::Float;
            v.real = t.real;
            return v;
        case Tok::String:
            v.kind = Value::String;
            v.text = t.text;
            // 'part' + 'part', also across lines
            while (isSymbol(m_lex.peek(), '+')) {
                m_lex.next();
                const Token more = m_lex.next();
                if (more.kind != Tok::String)
                    m_lex.fail(more.line, QStringLiteral("String expected after '+'"));
                v.text += more.text;
            }
            return v;
        case Tok::Ident:
            v.kind = Value::Ident;
            v.text = t.text;
            return v;
        case Tok::Symbol:
            break;
        default:
            m_lex.fail(t.line, QStringLiteral("Value expected"));
        }
        if (isSymbol(t, '[')) {
            v.kind = Value::Set;
            if (isSymbol(m_lex.peek(), ']')) {
                m_lex.next();
                return v;
            }
            for (;;) {
                const Token member = m_lex.next();
                if (member.kind == Tok::Ident)
                    v.set.append(member.text);
                else if (member.kind == Tok::Int)
                    v.set.append(QString::number(member.integer));
                else
                    m_lex.fail(member.line, QStringLiteral("Set member expected"));
                const Token sep = m_lex.next();
                if (isSymbol(sep, ']'))
                    return v;
                if (!isSymbol(sep, ','))
                    m_lex.fail(sep.line, QStringLiteral("',' or ']' expected"));
            }
        }
        if (isSymbol(t, '(')) {
            const Nesting nesting(*this, t.line);
            v.kind = Value::List;
            while (!isSymbol(m_lex.peek(), ')')) {
                if (m_lex.peek().kind == Tok::End)
                    m_lex.fail(t.line, QStringLiteral("')' expected"));
                v.list.append(value());
            }
            m_lex.next();
            return v;
        }
        if (isSymbol(t, '<')) {
            const Nesting nesting(*this, t.line);
            v.kind = Value::Collection;
            for (;;) {
                const Token item = m_lex.next();
                if (isSymbol(item, '>'))
                    return v;
                if (!isWord(item, "item"))
                    m_lex.fail(item.line, QStringLiteral("'item' or '>' expected"));
                QList<PropertyNode> properties;
                for (;;) {
                    const Token& p = m_lex.peek();
                    if (p.kind == Tok::End)
                        m_lex.fail(item.line, QStringLiteral("'end' expected for the item"));
                    if (isWord(p, "end")) {
                        m_lex.next();
                        break;
                    }
                    properties.append(property());
                }
                v.items.append(properties);
            }
        }
        if (isSymbol(t, '{')) {
            const Token data = m_lex.binary(t.line);
            v.kind = Value::Binary;
            v.text = data.text;
            return v;
        }
        m_lex.fail(t.line, QStringLiteral("Value expected, found '%1'").arg(t.text));
    }

    Lexer& m_lex;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------
// Building the window from the tree.

void invokeIfPresent(QObject* object, const char* signature)
{
    const int index = object->metaObject()->indexOfMethod(signature);
    if (index < 0)
        return;
    // Through the class's own dispatcher, so an error reaches the reader's caller.
    void* args[] = {nullptr};
    object->qt_metacall(QMetaObject::InvokeMetaMethod, index, args);
}

QMetaProperty findProperty(const QObject* object, const QString& name)
{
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
    const QString name = object->objectName();
    return name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name;
}

class Builder {
public:
    Builder(TForm* form, const QString& file) : m_form(form), m_file(file) {}

    void build(const ObjectNode& root)
    {
        const QString formClass = QString::fromLatin1(m_form->metaObject()->className());
        if (root.className.compare(formClass, Qt::CaseInsensitive) != 0)
            fail(root.line, QStringLiteral("The description is of class %1, not of %2").arg(root.className, formClass));
        m_form->setObjectName(root.name);
        m_components.insert(root.name.toLower(), m_form);
        invokeIfPresent(m_form, "BeginLoading()");
        setProperties(m_form, nameOf(m_form), root.properties);

        QList<QObject*> loadOrder;
        for (const ObjectNode& child : root.children)
            create(m_form, child, loadOrder);

        resolveReferences();
        fillMembers(root);
        m_form->ScaleToScreen();

        // The window first, then each component after its own children.
        invokeIfPresent(m_form, "Loaded()");
        const QList<QPointer<QObject>> guarded = toGuarded(loadOrder);
        for (const QPointer<QObject>& component : guarded)
            if (component)
                invokeIfPresent(component, "Loaded()");
    }

private:
    struct Fixup {
        QPointer<QObject> target;
        QMetaProperty property;
        QString description;   // Owner.Property, for messages
        QString name;
        int line;
    };

    [[noreturn]] void fail(int line, const QString& message) const { throw EReadError(m_file, line, message); }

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
        if (m_components.contains(node.name.toLower()))
            fail(node.line, QStringLiteral("A component named %1 already exists").arg(node.name));

        auto* containerWidget = qobject_cast<QWidget*>(container);
        QObject* object = nullptr;
        if (entry.isWidget()) {
            if (!containerWidget)
                fail(node.line, QStringLiteral("Control %1 cannot be placed inside %2")
                                    .arg(node.name, nameOf(container)));
            object = entry.create(containerWidget);
        } else {
            // Non-visual components belong to the window.
            object = entry.create(m_form);
            if (!containerWidget) {
                const int add = container->metaObject()->indexOfMethod("AddChildComponent(QObject*)");
                if (add < 0)
                    fail(node.line, QStringLiteral("%1 cannot hold %2").arg(nameOf(container), node.name));
                void* args[] = {nullptr, &object};
                container->qt_metacall(QMetaObject::InvokeMetaMethod, add, args);
            }
        }
        if (!object)
            fail(node.line, QStringLiteral("Class %1 could not be created").arg(node.className));
        object->setObjectName(node.name);
        m_components.insert(node.name.toLower(), object);
        m_lines.insert(object, node.line);
        invokeIfPresent(object, "BeginLoading()");
        setProperties(object, node.name, node.properties);
        for (const ObjectNode& child : node.children)
            create(object, child, loadOrder);
        loadOrder.append(object);
    }

    void setProperties(QObject* object, const QString& owner, const QList<PropertyNode>& properties)
    {
        for (const PropertyNode& p : properties) {
            try {
                setProperty(object, owner, p);
            } catch (const EReadError&) {
                throw;
            } catch (const Exception& e) {
                // A component refusing a stored setting: say where it stands.
                fail(p.line, QStringLiteral("%1.%2: %3").arg(owner, p.name, e.Message()));
            }
        }
    }

    void setProperty(QObject* object, const QString& owner, const PropertyNode& p)
    {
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
                writeValue(target, sub, description, p.value);
                return;
            }
            if (!isObjectPointer(sub))
                fail(p.line, QStringLiteral("Property %1 has no settings of its own").arg(description));
            target = sub.read(target).value<QObject*>();
            if (!target)
                fail(p.line, QStringLiteral("Property %1 is not assigned").arg(description));
        }
        description += QLatin1Char('.') + path.last();
        const QMetaProperty property = findProperty(target, path.last());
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
        if (!property.isWritable() || !property.write(target, value))
            invalid(description, v);
    }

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

    void writeValue(QObject* target, const QMetaProperty& property, const QString& description, const Value& v)
    {
        const QMetaType type = property.metaType();

        if (type == QMetaType::fromType<TNotifyEvent>()) {
            if (v.kind != Value::Ident)
                invalid(description, v);
            const TNotifyEvent handler = TNotifyEvent::bind(m_form, v.text);
            if (!handler)
                fail(v.line, QStringLiteral("Handler %1 for %2 not found in %3")
                                 .arg(v.text, description, QString::fromLatin1(m_form->metaObject()->className())));
            write(target, property, description, v, QVariant::fromValue(handler));
            return;
        }

        if (property.isEnumType() && !property.isFlagType()) {
            int number = 0;
            if (v.kind == Value::Ident) {
                bool ok = false;
                number = property.enumerator().keyToValue(v.text.toLatin1().constData(), &ok);
                if (!ok)
                    invalid(description, v);
            } else if (v.kind == Value::Int) {
                number = int(v.integer);
            } else {
                invalid(description, v);
            }
            writeEnum(target, property, description, v, number);
            return;
        }

        if (property.isFlagType()) {
            if (v.kind != Value::Set)
                invalid(description, v);
            int number = 0;
            for (const QString& member : v.set) {
                bool ok = false;
                const int bit = property.enumerator().keyToValue(member.toLatin1().constData(), &ok);
                if (!ok)
                    invalid(description, v);
                number |= bit;
            }
            writeEnum(target, property, description, v, number);
            return;
        }

        if (isObjectPointer(property)) {
            if (v.kind == Value::Ident) {
                m_fixups.append(Fixup{target, property, description, v.text, v.line});
                return;
            }
            if (v.kind == Value::Collection) {
                QObject* collection = property.read(target).value<QObject*>();
                if (!collection)
                    fail(v.line, QStringLiteral("Property %1 is not assigned").arg(description));
                const int add = collection->metaObject()->indexOfMethod("Add()");
                if (add < 0)
                    fail(v.line, QStringLiteral("Property %1 is not a collection").arg(description));
                for (int i = 0; i < v.items.size(); ++i) {
                    QObject* item = nullptr;
                    void* args[] = {&item};
                    collection->qt_metacall(QMetaObject::InvokeMetaMethod, add, args);
                    if (!item)
                        fail(v.line, QStringLiteral("%1 could not add an item").arg(description));
                    setProperties(item, QStringLiteral("%1[%2]").arg(description).arg(i), v.items[i]);
                }
                return;
            }
            invalid(description, v);
        }

        switch (type.id()) {
        case QMetaType::QString:
            if (v.kind != Value::String)
                invalid(description, v);
            write(target, property, description, v, v.text);
            return;
        case QMetaType::QStringList: {
            bool ok = false;
            const QStringList lines = stringsOf(v, &ok);
            if (v.kind != Value::List || !ok)
                invalid(description, v);
            write(target, property, description, v, lines);
            return;
        }
        case QMetaType::Bool:
            if (v.kind != Value::Ident)
                invalid(description, v);
            if (v.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                write(target, property, description, v, true);
            else if (v.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                write(target, property, description, v, false);
            else
                invalid(description, v);
            return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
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
            QVariant value(number);
            if (type.id() == QMetaType::Int || type.id() == QMetaType::UInt) {
                // Colours such as clBtnFace are 32-bit patterns with the high bit set.
                if (number < INT_MIN || number > UINT_MAX)
                    invalid(description, v);
                value = QVariant(type.id() == QMetaType::Int ? QVariant(int(quint32(number)))
                                                             : QVariant(uint(quint32(number))));
            }
            write(target, property, description, v, value);
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            if (v.kind == Value::Int)
                write(target, property, description, v, double(v.integer));
            else if (v.kind == Value::Float)
                write(target, property, description, v, v.real);
            else
                invalid(description, v);
            return;
        case QMetaType::QVariant:
            switch (v.kind) {
            case Value::String: write(target, property, description, v, QVariant(v.text)); return;
            case Value::Int:
                write(target, property, description, v,
                      v.integer >= INT_MIN && v.integer <= INT_MAX ? QVariant(int(v.integer)) : QVariant(v.integer));
                return;
            case Value::Float: write(target, property, description, v, QVariant(v.real)); return;
            case Value::Ident:
                if (v.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                    write(target, property, description, v, QVariant(true));
                else if (v.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                    write(target, property, description, v, QVariant(false));
                else if (v.text.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0)
                    write(target, property, description, v, QVariant());
                else
                    invalid(description, v);
                return;
            case Value::List: {
                bool ok = false;
                const QStringList lines = stringsOf(v, &ok);
                if (!ok)
                    invalid(description, v);
                write(target, property, description, v, QVariant(lines));
                return;
            }
            default:
                invalid(description, v);
            }
        default:
            fail(v.line, QStringLiteral("Property %1 cannot be stored").arg(description));
        }
    }

    void writeEnum(QObject* target, const QMetaProperty& property, const QString& description,
                   const Value& v, int number)
    {
        const QMetaType type = property.metaType();
        // Enumerations and sets are held as int; write the value as the property's own type.
        const QVariant value = type.sizeOf() == int(sizeof(int)) ? QVariant(type, &number) : QVariant(number);
        write(target, property, description, v, value);
    }

    void resolveReferences()
    {
        for (const Fixup& f : std::as_const(m_fixups)) {
            if (!f.target)
                continue;
            QObject* component = m_components.value(f.name.toLower());
            if (!component)
                fail(f.line, QStringLiteral("Component %1 not found (%2)").arg(f.name, f.description));
            const QMetaObject* wanted = f.property.metaType().metaObject();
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
        for (int i = TForm::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
            const QMetaProperty member = meta->property(i);
            if (!isObjectPointer(member) || !member.isWritable())
                continue;
            QObject* component = m_components.value(QString::fromLatin1(member.name()).toLower());
            if (!component || component == m_form)
                continue;
            const QMetaObject* wanted = member.metaType().metaObject();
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
    ReadText(QString::fromUtf8(file.readAll()), QFileInfo(m_path).fileName());
}

void TFormReader::ReadText(const QString& text, const QString& fileName)
{
    Lexer lexer(text, fileName);
    Parser parser(lexer);
    const ObjectNode root = parser.document();
    Builder builder(m_form, fileName);
    builder.build(root);
}

void TFormReader::Parse(const QString& text, const QString& fileName)
{
    Lexer lexer(text, fileName);
    Parser parser(lexer);
    parser.document();
}
