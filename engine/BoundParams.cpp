/*
 * Keeps query parameters as parallel arrays, one slot per parameter in each, in the layout libpq
 * takes. Both append functions fill the data, null, format and type arrays together and then call
 * relink(), which derives the pointers and lengths. The pointers handed out hold only until the
 * next append.
 */
#include "BoundParams.h"

#include "ValueCodec.h"

namespace engine {

BoundParams::BoundParams(const QVector<QVariant>& values)
{
    m_data.reserve(values.size());
    for (const QVariant& value : values)
        append(value);
}

void BoundParams::append(const QVariant& value)
{
    ValueCodec::Param param = ValueCodec::toParam(value);
    m_data.append(std::move(param.data));
    m_null.append(param.isNull);
    // In libpq, format 1 is binary and 0 is text.
    m_formats.append(param.binary ? 1 : 0);
    m_types.append(0);
    relink();
}

void BoundParams::appendText(const QByteArray& text, unsigned typeOid)
{
    m_data.append(text);
    m_null.append(text.isNull());
    m_formats.append(0);
    m_types.append(typeOid);
    relink();
}

void BoundParams::relink()
{
    // Pointers into m_data, refreshed after every change (appending may move the arrays).
    m_pointers.resize(m_data.size());
    m_lengths.resize(m_data.size());
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        // libpq reads a null pointer as NULL; an empty value keeps a real pointer and length 0.
        m_pointers[i] = m_null[i] ? nullptr : m_data[i].constData();
        m_lengths[i] = int(m_data[i].size());
    }
}

QString BoundParams::describe() const
{
    QStringList parts;
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        QString shown;
        if (m_null[i]) {
            shown = QStringLiteral("NULL");
        } else if (m_formats[i] == 1) {
            shown = QStringLiteral("<%1 bytes>").arg(m_data[i].size());
        } else {
            shown = QString::fromUtf8(m_data[i]);
            // 81 characters become 77 plus three dots, 80 in all; quotes are doubled afterwards
            // and may lengthen that.
            if (shown.size() > 80)
                shown = shown.left(77) + QStringLiteral("...");
            shown = u'\'' + shown.replace(u'\'', QStringLiteral("''")) + u'\'';
        }
        parts << QStringLiteral("$%1=%2").arg(i + 1).arg(shown);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace engine
