#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The parser of stored window descriptions (see TFormReader for the format): text in, a tree
// of objects, properties and values out. Qt Core only; it creates nothing, so the fuzzer
// runs it without a window. A malformed text raises EReadError naming the file and line.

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

class FormParser {
public:
    static ObjectNode parse(const QString& text, const QString& fileName);
};
