/*
 * Declares a field whose conversions yield a bool or a null QVariant, so callers must test for
 * null before they read the value as false.
 */
#pragma once

#include "TField.h"

// A truth value.
class TBooleanField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TBooleanField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftBoolean; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Boolean; }
    QString DisplayTextOf(const QVariant& value) const override;   // "True" / "False"
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
};
