/*
 * Plugs floating-point columns into the TField interface: type codes and right alignment are
 * answered inline, while display, both conversions and the character check are overridden, so
 * callers can work through TField alone.
 */
#pragma once

#include "TField.h"

// A floating-point number.
class TFloatField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFloatField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftFloat; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Float; }
    Qt::Alignment Alignment() const override { return Qt::AlignRight | Qt::AlignVCenter; }
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;
    bool IsValidChar(QChar ch) const override;
};
