#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVector>

namespace engine {

// Parameter values laid out for PQexecParams: text for most values, binary for byte
// arrays, a null pointer for NULL. Types are left to the server (oid 0), which infers
// each from where the parameter stands, unless a value is given with its type.
class BoundParams {
public:
    BoundParams() = default;
    // Throws EngineError InvalidValue for a value that cannot be sent.
    explicit BoundParams(const QVector<QVariant>& values);

    void append(const QVariant& value);
    // A value in the server's own text form, as a parameter of type `typeOid` (a null
    // QByteArray for NULL).
    void appendText(const QByteArray& text, unsigned typeOid);
    int count() const { return int(m_data.size()); }
    const char* const* values() const { return m_pointers.data(); }
    const int* lengths() const { return m_lengths.data(); }
    const int* formats() const { return m_formats.data(); }
    const unsigned* types() const { return m_types.data(); }
    // The values for the engine's trace: short, quoted, bytes as a length.
    QString describe() const;

private:
    QVector<QByteArray> m_data;
    QVector<bool> m_null;
    QVector<const char*> m_pointers;
    QVector<int> m_lengths;
    QVector<int> m_formats;
    QVector<unsigned> m_types;
    void relink();
};

} // namespace engine
