#pragma once

#include "TField.h"

// An exact decimal number.
class TBCDField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBCDField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftBCD; }
    engine::FieldKind Kind() const override { return engine::FieldKind::BCD; }
    Qt::Alignment Alignment() const override { return Qt::AlignRight | Qt::AlignVCenter; }
    // Held as its exact decimal text ("12.50"), as the server sends it.
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
    bool IsValidChar(QChar ch) const override;
};
