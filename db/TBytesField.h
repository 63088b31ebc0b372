#pragma once

#include "TField.h"

// Binary data (shown, not edited).
class TBytesField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBytesField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftBytes; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Bytes; }
    QString DisplayTextOf(const QVariant& value) const override;   // "(Bytes)"
    QVariant ConvertText(const QString& text) const override;       // not editable as text
};
