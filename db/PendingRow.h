#pragma once

#include <QVariant>
#include <QVector>

// The row being edited or the new row, between Edit or Insert and Post or Cancel: its values
// as they were when the edit began (what was read) and as the user typed them since. Empty
// while the data set browses. Knows nothing of states or fields: the data set keeps them.
class PendingRow {
public:
    // Starts from `values` (a stored row's values, or a new row's empty ones).
    void begin(const QVector<QVariant>& values);
    void clear();                               // nothing pending any more

    const QVector<QVariant>& read() const { return m_read; }
    const QVector<QVariant>& typed() const { return m_typed; }
    QVariant value(int column) const { return m_typed.value(column); }
    void set(int column, const QVariant& value) { m_typed[column] = value; }
    // Whether any value typed differs from what was read.
    bool modified() const { return !sameValues(m_typed, m_read); }

    // Equal as values of a row: two empty values are equal whatever their type.
    static bool sameValue(const QVariant& a, const QVariant& b);
    static bool sameValues(const QVector<QVariant>& a, const QVector<QVariant>& b);

private:
    QVector<QVariant> m_read;
    QVector<QVariant> m_typed;
};
