#pragma once

#include "TField.h"

// A date and time of day: the user's short date with the year in full, then the time.
//
// A timestamp without time zone is a wall-clock reading and is held as such (a QDateTime
// in UTC, which has no daylight-saving gaps): 2024-03-31 02:30 stays 02:30 whatever the
// user's time zone. A timestamp with time zone is an instant, shown in the user's zone.
// Values QDateTime cannot hold stay the server's text: `infinity`, `-infinity` and
// timestamps finer than a millisecond.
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
    // Whether typed values are instants in the user's time zone (a timestamp with time zone).
    bool WithTimeZone() const { return m_withTimeZone; }

protected:
    void ColumnBound(const engine::Column& info) override;

private:
    bool m_withTimeZone = false;
};
