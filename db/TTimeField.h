#pragma once

#include "TField.h"

// A time of day.
//
// What QTime cannot hold is kept as the server's text: the end of the day `24:00:00` and
// times finer than a millisecond ("12:00:00.123456"). Both are shown as that text, written
// back unchanged, and can be typed.
class TTimeField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTimeField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftTime; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Time; }
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;

    // "H:mm", "H:mm:ss" or "H:mm:ss.f..." as a QTime, or as the server's text where QTime
    // would lose something (24:00:00, digits beyond the millisecond); invalid when no time.
    static QVariant ReadTime(const QString& text);
    // HH:mm:ss, with the milliseconds when there are any.
    static QString TimeText(const QTime& time);
};
