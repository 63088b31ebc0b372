/*
 * Narrows the integer field to 16 bits by overriding its type, its kind and the two bounds.
 */
#pragma once

#include "TIntegerField.h"

// A 16-bit signed integer.
class TSmallintField : public TIntegerField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSmallintField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftSmallint; }
    engine::FieldKind Kind() const override { return engine::FieldKind::SmallInt; }

protected:
    // Two's complement reaches one further below zero than above.
    qint64 MinValue() const override { return -32768; }
    qint64 MaxValue() const override { return 32767; }
};
