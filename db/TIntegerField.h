#pragma once

#include "TField.h"

// A 32-bit signed integer.
class TIntegerField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TIntegerField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftInteger; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Integer; }
    Qt::Alignment Alignment() const override { return Qt::AlignRight | Qt::AlignVCenter; }
    QString DisplayTextOf(const QVariant& value) const override;
    // Trims blanks; empty is null; outside the 32-bit range: "not a valid integer value".
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
    bool IsValidChar(QChar ch) const override;   // digits and the two signs

protected:
    virtual qint64 MinValue() const { return -2147483647LL - 1; }
    virtual qint64 MaxValue() const { return 2147483647LL; }
};
