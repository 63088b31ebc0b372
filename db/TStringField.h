#pragma once

#include "TField.h"

// A character string of at most Size characters (20 unless set); also fixed-length columns.
class TStringField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TStringField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return m_fixedChar ? DB::ftFixedChar : DB::ftString; }
    engine::FieldKind Kind() const override { return m_fixedChar ? engine::FieldKind::FixedChar : engine::FieldKind::String; }
    // Empty text is null; a text longer than Size (in characters) is refused, never cut.
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
    QString KindName() const override;
    bool AcceptsKind(engine::FieldKind kind) const override;   // String or FixedChar
    bool ChecksSize() const override { return true; }
    bool FixedChar() const { return m_fixedChar; }

protected:
    void ColumnBound(const engine::Column& info) override;
    bool m_fixedChar = false;
};
