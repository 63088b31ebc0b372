#pragma once

#include "db/TDataSource.h"
#include "db/TQuery.h"
#include "db/TUpdateSQL.h"
#include "forms/TBitBtn.h"
#include "forms/TButton.h"
#include "forms/TDBGrid.h"
#include "forms/TForm.h"
#include "forms/TMemo.h"

#include <QPointer>

// The single-record update window: selects the Pozsony rows, then runs the stored update,
// which counts as done only when it changes exactly one row.
class TDATAUpdate : public TForm {
    Q_OBJECT
    Q_PROPERTY(TBitBtn* BitBtn1 MEMBER BitBtn1)
    Q_PROPERTY(TQuery* UpdateQuery MEMBER UpdateQuery)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TUpdateSQL* UpdateSQL1 MEMBER UpdateSQL1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TMemo* Memo2 MEMBER Memo2)

public:
    explicit TDATAUpdate(QObject* AOwner);

    TBitBtn* BitBtn1 = nullptr;
    TQuery* UpdateQuery = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TUpdateSQL* UpdateSQL1 = nullptr;
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;

    Q_INVOKABLE void BitBtn1Click(QObject* Sender);
    Q_INVOKABLE void Button1Click(QObject* Sender);
};

// The unit-level variable: the window while it exists, empty once it is destroyed.
extern QPointer<TDATAUpdate> DATAUpdate;
