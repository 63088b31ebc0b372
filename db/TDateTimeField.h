#pragma once

#include "TField.h"

// A date and time of day.
class TDateTimeField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDateTimeField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftDateTime; }
    engine::FieldKind Kind() const override { return engine::FieldKind::DateTime; }
    // The short date format of the user followed by the time; also ISO 8601.
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
};
