/*
 * Plugs long text into the TField interface, overriding only the type codes and the two
 * conversions; display, alignment and character checks stay inherited.
 */
#pragma once

#include "TField.h"

// A text without a size limit.
class TMemoField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMemoField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftMemo; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Memo; }
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
};
