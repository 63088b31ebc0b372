#pragma once

#include "DB.h"
#include "TComponent.h"
#include "engine/FieldKind.h"

#include <QChar>
#include <QPointer>
#include <QString>
#include <QVariant>

class TDataSet;
namespace engine { struct Column; }

Q_MOC_INCLUDE("db/TDataSet.h")

// One column of a data set as a value of the current record. A field is either made by the
// data set from a result column when it opens (and dropped when it closes) or persistent:
// stored with the form, added to its query, and bound to the result column of its name at
// every open. Values are held by the data set; a field reads and writes the current record.
class TField : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString DisplayLabel READ DisplayLabel WRITE SetDisplayLabel)
    Q_PROPERTY(QString DisplayName READ DisplayName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int DisplayWidth READ DisplayWidth WRITE SetDisplayWidth)
    Q_PROPERTY(DB::TFieldType DataType READ DataType)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment)
    Q_PROPERTY(TDataSet* DataSet READ DataSet)

public:
    explicit TField(QObject* AOwner = nullptr);
    ~TField() override;

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& name);
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    QString DisplayName() const { return DisplayLabel(); }   // the column title; the field name
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    // Stored setting, or the engine reporting the bound column as required.
    bool Required() const { return m_required || m_columnRequired; }
    void SetRequired(bool on) { m_required = on; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    int DisplayWidth() const;                   // in characters
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    virtual DB::TFieldType DataType() const = 0;
    virtual Qt::Alignment Alignment() const { return Qt::AlignLeft | Qt::AlignVCenter; }
    // Kind name as the engine's list names it ("Integer", "String", "FixedChar", "Date", ...).
    virtual QString KindName() const;
    virtual engine::FieldKind Kind() const = 0;

    TDataSet* DataSet() const;
    int Index() const;                          // position among the data set's fields, -1 if none
    bool IsBound() const { return m_column >= 0; }   // bound to a column of the open result
    bool CanModify() const;                     // not read-only and the data set accepts changes

    // The current record's value (null QVariant for an empty value).
    QVariant Value() const;
    // Sets the current record's value (converted to the field's kind). Refused silently while
    // the data set does not accept changes; raises when not editing or when it does not convert.
    void SetValue(const QVariant& value);
    QVariant OldValue() const;                  // as read from the database (before cached changes)
    QVariant NewValue() const;                  // as changed; invalid QVariant when unchanged
    bool HasNewValue() const;                   // a value was assigned that differs from the old one
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }

    QString AsString() const;
    void SetAsString(const QString& text) { SetText(text); }
    int AsInteger() const;
    void SetAsInteger(int value) { SetValue(value); }
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(value); }
    bool AsBoolean() const;
    void SetAsBoolean(bool value) { SetValue(value); }

    QString DisplayText() const { return DisplayTextOf(Value()); }   // as shown; "" when null
    QString Text() const { return TextOf(Value()); }                 // as edited
    // Converts an edit text by the field's kind (once) and stores it; raises EDatabaseError
    // with the kind's message ("'%s' is not a valid integer value for field '%s'",
    // "'%s' is not a valid date", ...).
    void SetText(const QString& text);

    // Formats any value of this field (e.g. of a row the grid paints) without moving the record.
    virtual QString DisplayTextOf(const QVariant& value) const;
    virtual QString TextOf(const QVariant& value) const { return DisplayTextOf(value); }
    // Converts an edit text to a value of this kind, or raises; empty text is a null value.
    virtual QVariant ConvertText(const QString& text) const;
    // Converts any value to this kind, or raises (used by SetValue).
    virtual QVariant ConvertValue(const QVariant& value) const;
    // Whether a typed character can ever be part of this field's text.
    virtual bool IsValidChar(QChar ch) const { (void)ch; return true; }
    // Whether a result column of this kind fits the field (persistent fields).
    virtual bool AcceptsKind(engine::FieldKind kind) const { return kind == Kind(); }
    virtual bool ChecksSize() const { return false; }

    void FocusControl();                        // asks the controls to show this field

protected:
    friend class TDataSet;
    void Bind(int column, const engine::Column& info);   // at open
    void Unbind();                                        // at close
    virtual void ColumnBound(const engine::Column& info) { (void)info; }
    [[noreturn]] void RaiseConvertError(const QString& message) const;
    // The data set when it takes a value now; nullptr when it refuses without a word (raises
    // when there is none, or when it is closed, not editing or the field read-only).
    TDataSet* DataSetTakingValue() const;

    QString m_fieldName;
    QString m_displayLabel;
    int m_size = 0;
    bool m_required = false;
    bool m_columnRequired = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_displayWidth = 0;
    int m_column = -1;
    QPointer<TDataSet> m_dataSet;
};
