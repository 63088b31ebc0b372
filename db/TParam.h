#pragma once

#include "DB.h"

#include <QObject>
#include <QString>
#include <QVariant>

// One parameter of a statement, bound by name to the statement's ":name" markers.
class TParam : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(DB::TFieldType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(DB::TParamType ParamType READ ParamType WRITE SetParamType)
    Q_PROPERTY(QVariant Value READ Value WRITE SetValue)

public:
    Q_INVOKABLE explicit TParam(QObject* parent = nullptr);

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    DB::TFieldType DataType() const { return m_dataType; }
    void SetDataType(DB::TFieldType type) { m_dataType = type; }
    DB::TParamType ParamType() const { return m_paramType; }
    void SetParamType(DB::TParamType type) { m_paramType = type; }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant& value) { m_value = value; }

    bool IsNull() const { return m_value.isNull(); }
    void Clear() { m_value = QVariant(); }
    QString AsString() const { return m_value.toString(); }
    void SetAsString(const QString& value) { m_value = value; if (m_dataType == DB::ftUnknown) m_dataType = DB::ftString; }
    void SetAsInteger(int value) { m_value = value; if (m_dataType == DB::ftUnknown) m_dataType = DB::ftInteger; }

    // The value as sent to the engine: converted to DataType (ftUnknown: as it is; a null
    // value is SQL NULL). Returns false when the value does not convert.
    bool BindValue(QVariant& out) const;

private:
    bool KeepsServerText(QVariant& out) const;

    QString m_name;
    DB::TFieldType m_dataType = DB::ftUnknown;
    DB::TParamType m_paramType = DB::ptUnknown;
    QVariant m_value;
};
