/*
 * Turns text and variants into string field values: both conversions end in ConvertText, which
 * applies the length limit, while binding a column decides whether the field reports itself as
 * fixed-length.
 */
#include "TStringField.h"

#include "engine/Column.h"

TStringField::TStringField(QObject* AOwner)
    : TField(AOwner)
{
    m_size = 20;
}

QVariant TStringField::ConvertText(const QString& text) const
{
    if (text.isEmpty())
        return QVariant();
    // Size counts characters (code points), as the server counts them.
    const qsizetype length = text.toUcs4().size();
    // A Size of zero or less means no limit. One emoji counts as 1 here, though QString stores it
    // as two units.
    if (m_size > 0 && length > m_size)
        RaiseConvertError(QStringLiteral("'%1' is too long for field '%2' (at most %3 characters)")
                              .arg(text, DisplayName()).arg(m_size));
    return text;
}

QVariant TStringField::ConvertValue(const QVariant& value) const
{
    return value.isNull() ? QVariant() : ConvertText(value.toString());
}

QString TStringField::KindName() const
{
    return engine::fieldKindName(Kind());
}

bool TStringField::AcceptsKind(engine::FieldKind kind) const
{
    return kind == engine::FieldKind::String || kind == engine::FieldKind::FixedChar;
}

void TStringField::ColumnBound(const engine::Column& info)
{
    m_fixedChar = info.kind == engine::FieldKind::FixedChar;
}
