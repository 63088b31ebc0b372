#pragma once

#include "TField.h"

// A time of day.
class TTimeField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTimeField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftTime; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Time; }
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
};
