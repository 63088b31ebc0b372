/*
 * Routes reads and writes of a field to the data set, which holds the values; the field keeps only
 * its settings and its column binding. Reads fetch the current record's variant and convert it for
 * the caller. Writes convert to the field's kind through the virtual Convert methods and store
 * only if DataSetTakingValue returns a data set. Without a data set, reads yield null while writes
 * raise.
 */
#include "TField.h"

#include "EDatabaseError.h"
#include "TDataSet.h"
#include "engine/Column.h"

TDataSet* TField::DataSet() const
{
    return m_dataSet;
}

TField::TField(QObject* AOwner)
    : TComponent(AOwner)
{
}

TField::~TField()
{
    // The guarded pointer is null if the data set died first; otherwise its field list must not
    // keep a pointer to this object.
    if (m_dataSet)
        m_dataSet->RemoveField(this);
}

void TField::SetFieldName(const QString& name)
{
    // The name ties a persistent field to its result column, so it stays fixed while that binding
    // exists.
    if (IsBound())
        throw EDatabaseError(m_dataSet.data(), QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fieldName = name;
}

int TField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (DataType()) {
    case DB::ftString: case DB::ftFixedChar: return m_size > 0 ? m_size : 20;
    // Widths leave room for the sign: "-32768" takes 6 characters, "-2147483648" takes 11.
    case DB::ftSmallint: return 6;
    case DB::ftInteger: return 11;
    case DB::ftLargeint: return 20;
    case DB::ftDate: return 10;
    case DB::ftTime: return 10;
    case DB::ftDateTime: return 18;
    case DB::ftBoolean: return 5;
    default: return 10;
    }
}

QString TField::KindName() const
{
    return engine::fieldKindName(Kind());
}

int TField::Index() const
{
    // The cast only lets the pointer be compared with the list's non-const entries; nothing is
    // modified.
    return m_dataSet ? int(m_dataSet->Fields().indexOf(const_cast<TField*>(this))) : -1;
}

bool TField::CanModify() const
{
    return !m_readOnly && m_dataSet && m_dataSet->Active() && IsBound() && m_dataSet->CanModify();
}

QVariant TField::Value() const
{
    return m_dataSet ? m_dataSet->FieldValue(this) : QVariant();
}

TDataSet* TField::DataSetTakingValue() const
{
    if (!m_dataSet)
        throw EDatabaseError(this, QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    return m_dataSet->AcceptsFieldValue(this) ? m_dataSet.data() : nullptr;
}

void TField::SetValue(const QVariant& value)
{
    // Asks the data set before converting, the reverse of SetText: on a silent refusal even an
    // unconvertible value raises nothing.
    if (TDataSet* dataSet = DataSetTakingValue())
        dataSet->StoreFieldValue(this, ConvertValue(value));
}

QVariant TField::OldValue() const
{
    return m_dataSet ? m_dataSet->FieldOldValue(this) : QVariant();
}

bool TField::HasNewValue() const
{
    return m_dataSet && m_dataSet->FieldHasNewValue(this);
}

QVariant TField::NewValue() const
{
    return HasNewValue() ? Value() : QVariant();
}

QString TField::AsString() const
{
    return TextOf(Value());
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    // Null reads as 0, so callers that must tell the two apart ask IsNull.
    if (v.isNull())
        return 0;
    bool ok = false;
    const qlonglong n = v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok)
                                                                 : v.toLongLong(&ok);
    // The value is read as 64 bits and then range-checked, so 3000000000 raises instead of
    // wrapping to a negative int.
    if (!ok || n < -2147483648LL || n > 2147483647LL)
        RaiseConvertError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                              .arg(v.toString(), DisplayName()));
    return int(n);
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        RaiseConvertError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                              .arg(v.toString(), DisplayName()));
    return d;
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    return !v.isNull() && v.toBool();
}

void TField::SetText(const QString& text)
{
    const QVariant value = ConvertText(text);   // a text that does not convert raises first
    if (TDataSet* dataSet = DataSetTakingValue())
        dataSet->StoreFieldValue(this, value);
}

QString TField::DisplayTextOf(const QVariant& value) const
{
    return value.isNull() ? QString() : value.toString();
}

QVariant TField::ConvertText(const QString& text) const
{
    // Only empty text becomes null here; blanks are kept as text.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant TField::ConvertValue(const QVariant& value) const
{
    return value.isNull() ? QVariant() : value;
}

void TField::FocusControl()
{
    if (m_dataSet)
        m_dataSet->FocusControl(this);
}

void TField::Bind(int column, const engine::Column& info)
{
    // The column is set before ColumnBound runs, so an override already sees the field as bound.
    m_column = column;
    m_columnRequired = info.required;
    ColumnBound(info);
}

void TField::Unbind()
{
    // With -1 IsBound turns false and the name can change again; Required falls back to the stored
    // setting.
    m_column = -1;
    m_columnRequired = false;
}

void TField::RaiseConvertError(const QString& message) const
{
    // Conversion messages name the field themselves; they carry no component prefix.
    throw EDatabaseError(message);
}
