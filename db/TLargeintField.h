/*
 * Plugs 64-bit integers into the TField interface, with type codes and alignment answered inline.
 * It derives from TField directly, so the 32-bit bounds and the int result of TIntegerField do not
 * apply.
 */
#pragma once

#include "TField.h"

// A 64-bit signed integer.
class TLargeintField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TLargeintField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftLargeint; }
    engine::FieldKind Kind() const override { return engine::FieldKind::LargeInt; }
    Qt::Alignment Alignment() const override { return Qt::AlignRight | Qt::AlignVCenter; }
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
    bool IsValidChar(QChar ch) const override;
};
