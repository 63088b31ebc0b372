#pragma once

#include "TField.h"

#include <QDate>

// A date, shown in the user's short date format with the year in full (ShortDate).
//
// A value the client's calendar cannot hold is kept as the server's own word: the special
// dates `infinity` and `-infinity` are held, shown and written back as that text, and typing
// either word (in any letter case, `+infinity` too) stores that special date.
class TDateField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDateField(QObject* AOwner = nullptr);
    DB::TFieldType DataType() const override { return DB::ftDate; }
    engine::FieldKind Kind() const override { return engine::FieldKind::Date; }
    // Shown in the user's short date format; accepts that format and ISO yyyy-MM-dd.
    // An impossible date (2023-02-29) raises "'%s' is not a valid date".
    QString DisplayTextOf(const QVariant& value) const override;
    QVariant ConvertText(const QString& text) const override;
    QVariant ConvertValue(const QVariant& value) const override;

    // The date parsing rule on its own: the short date format of the user, or ISO.
    static QDate ParseDate(const QString& text, bool* ok);
    // "infinity" or "-infinity" for a text naming one of the server's endless dates, else
    // a null string.
    static QString SpecialDate(const QString& text);
};
