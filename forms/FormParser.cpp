/*
 * Turns the text of a window description into a tree of ObjectNode, PropertyNode and Value. The
 * lexer cuts the text into tokens on demand, and a recursive descent parser pulls them with at
 * most one token of lookahead. Names, classes and identifiers stay as text: whether they mean
 * anything is left to whoever reads the tree. Parsing stops at the first error, which leaves as an
 * EReadError carrying the file name and a line, so no partial tree is returned.
 */
#include "FormParser.h"

#include "EReadError.h"

#include <cctype>
#include <climits>

namespace {

// Symbol is any single character that starts no other token. Binary comes only from
// Lexer::binary(), never from the ordinary scan.
enum class Tok { End, Ident, Int, Float, String, Symbol, Binary };

// The kind decides which value field counts: integer for Int, real for Float, text for the others.
// The line is where the token starts, for use in messages.
struct Token {
    Tok kind = Tok::End;
    QString text;       // identifier, string value, symbol, binary digits
    qint64 integer = 0;
    double real = 0;
    int line = 0;
};

// Reads forward only and holds at most one token in advance. Once a token has been peeked, the
// read position is already behind it.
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
    // The reference points at the lexer's own buffer, which a later peek may overwrite. Copy the
    // token if it must outlive the next read.
    const Token& peek()
    {
        if (!m_peeked) {
            m_peek = scan();
            m_peeked = true;
        }
        return m_peek;
    }
    // Being noreturn, it lets callers end a branch, or a whole function, with a failure and no
    // return value.
    [[noreturn]] void fail(int line, const QString& message) const { throw EReadError(m_file, line, message); }
    const QString& file() const { return m_file; }

    // The inside of { } after the opening brace: hexadecimal digits.
    Token binary(int line)
    {
        // Reads straight from the current position, so the opening brace must have been taken with
        // next() and nothing peeked since; a peeked token would swallow the first digits.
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
        // A missing brace is reported at the line of the opening one, since the scan has run to
        // the end of the text by now.
        if (m_pos >= m_text.size())
            fail(line, QStringLiteral("'}' expected"));
        ++m_pos;
        return t;
    }

private:
    static bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
    // The dot belongs to identifiers, so a property such as Font.Name arrives as one token.
    // Component and class names are checked for dots later, by isPlainName().
    static bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }

    Token scan()
    {
        skipSpace();
        Token t;
        t.line = m_line;
        // The end of the text yields an End token however often it is asked for, as the position
        // no longer moves.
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
        // A sign belongs to a number only when a digit or $ follows at once. So -5 is one Int,
        // while the + between two quoted strings stays a symbol.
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
                // U+FEFF, the byte order mark, is not a space to Qt; without this test it would
                // become a symbol and spoil the first token.
                ++m_pos;
            } else {
                break;
            }
        }
    }

    Token number(Token& t)
    {
        // Accepts decimal integers, reals and hexadecimal after $, each with an optional sign:
        // -$10 gives the Int -16.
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
            // Covers both a $ without digits and a value too large for a signed 64-bit integer.
            if (!ok)
                fail(t.line, QStringLiteral("Invalid number %1").arg(m_text.mid(start, m_pos - start)));
            t.kind = Tok::Int;
            t.integer = negative ? -v : v;
            return t;
        }
        while (m_pos < m_text.size() && m_text[m_pos].isDigit())
            ++m_pos;
        bool real = false;
        // The point counts only with a digit behind it: 1.5 is a Float, but 1. is the Int 1
        // followed by a separate dot symbol.
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == QLatin1Char('.') && m_text[m_pos + 1].isDigit()) {
            real = true;
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == QLatin1Char('e') || m_text[m_pos] == QLatin1Char('E'))) {
            // Looks ahead with its own index, so that an e without digits stays unread: 2E3 is the
            // Float 2000, while 5e is the Int 5 and then the identifier e.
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
            // A whole number beyond 64 bits fails below; it is not turned into a Float.
            t.integer = literal.toLongLong(&ok);
        }
        if (!ok)
            fail(t.line, QStringLiteral("Invalid number %1").arg(literal));
        return t;
    }

    // 'quoted' parts ('' is one quote) and #code characters, written without blanks between.
    Token string(Token& t)
    {
        // Quoted and coded parts that touch form one token: 'It''s'#13#10'ok' gives It's, a
        // carriage return, a line feed and ok.
        t.kind = Tok::String;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\'')) {
                ++m_pos;
                for (;;) {
                    // A quoted part must close on its own line; longer text is joined with + by
                    // the parser.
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
                // Refuses a # without digits, codes past the end of Unicode, and surrogates, which
                // are no characters on their own.
                if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    fail(t.line, QStringLiteral("Invalid character code #%1").arg(m_text.mid(start, m_pos - start)));
                const char32_t ch = code;
                // Codes above $FFFF become two QChars, so the text may grow by more than one unit
                // per code.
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

// One method per grammar rule, each taking exactly the tokens of its rule. The lexer is held by
// reference and must outlive the parser.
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
            // Depth 200 is still accepted, 201 is refused. Objects, lists and collections share
            // the one counter.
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
        // Keywords match in any case, and only as identifiers: the quoted string 'end' closes
        // nothing.
        return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    static bool isSymbol(const Token& t, char symbol)
    {
        return t.kind == Tok::Symbol && t.text == QLatin1Char(symbol);
    }
    static bool startsObject(const Token& t)
    {
        // The three opening words are treated alike, and the node does not record which one was
        // used.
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
        // Lives until the object is complete, so its child objects count as deeper levels.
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
        // An optional index, as in Name: TClass [2], is checked for its form and then dropped.
        if (isSymbol(m_lex.peek(), '[')) {
            m_lex.next();
            if (m_lex.next().kind != Tok::Int)
                m_lex.fail(node.line, QStringLiteral("Index expected"));
            expectSymbol(']');
        }
        for (;;) {
            // Tested by peeking, because a child object or a property must still find its own
            // first token. The reference is not used after the token is taken.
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
            // Properties and children may be mixed in the text; each list keeps its own order, but
            // the order between the two is lost.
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

    // The first token selects the kind of value. Lists and collections call back into value(),
    // directly or through property(), which is why they count as nesting.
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
            // Words such as True or a constant's name are all kept as identifiers, without
            // interpretation.
            v.kind = Value::Ident;
            v.text = t.text;
            return v;
        case Tok::Symbol:
            // Opening brackets are told apart below the switch.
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
            // Each comma must be followed by a member, so [a, b] is read but [a, ] is refused.
            // Only the empty set is handled above.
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
            // List elements follow one another without separators, as in (1 2 3); a comma would be
            // refused as a value.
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
            // Reads item ... end groups up to the closing >, so <> gives a collection without
            // items.
            for (;;) {
                const Token item = m_lex.next();
                if (isSymbol(item, '>'))
                    return v;
                if (!isWord(item, "item"))
                    m_lex.fail(item.line, QStringLiteral("'item' or '>' expected"));
                // An item holds properties only, unlike an object, which may have children too.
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
            // Nothing was peeked after the brace, as binary() requires.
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

} // namespace

// A short form for display, not for parsing back: quotes inside a string are not doubled, and
// reals are shortened to six significant digits.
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

ObjectNode FormParser::parse(const QString& text, const QString& fileName)
{
    // The lexer is declared first because the parser refers to it; both last only for this call,
    // and the returned tree owns its data.
    Lexer lexer(text, fileName);
    Parser parser(lexer);
    return parser.document();
}
