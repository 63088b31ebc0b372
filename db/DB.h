#pragma once

#include <QObject>

// The data-access layer's enumerations, under the names stored window descriptions use
// ("ftString", "ptUnknown", "upWhereAll", "tiRepeatableRead", ...).
namespace DB {
Q_NAMESPACE

// Kinds of field and parameter values.
enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
    ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftFixedChar,
    ftWideString, ftLargeint
};
Q_ENUM_NS(TFieldType)

// How a parameter is used by its statement.
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
Q_ENUM_NS(TParamType)

// States of a data set.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
Q_ENUM_NS(TDataSetState)

// How a live result identifies the row it changes (stored; rows are always identified by
// their physical id together with all their old values).
enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };
Q_ENUM_NS(TUpdateMode)

// Isolation level of a transaction begun through a connection (stored; not applied).
enum TTransIsolation { tiDirtyRead, tiReadCommitted, tiRepeatableRead };
Q_ENUM_NS(TTransIsolation)

// The statement kinds of an update-statement set.
enum TUpdateKind { ukModify, ukInsert, ukDelete };
Q_ENUM_NS(TUpdateKind)

// Name of a field type as the data-access layer's messages show it ("String", "Integer", ...).
QString FieldTypeName(TFieldType type);

} // namespace DB
