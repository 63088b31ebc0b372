#pragma once

#include "db/TDataSource.h"
#include "db/TDateField.h"
#include "db/TIntegerField.h"
#include "db/TQuery.h"
#include "db/TStringField.h"
#include "db/TUpdateSQL.h"
#include "forms/TButton.h"
#include "forms/TDBGrid.h"
#include "forms/TForm.h"
#include "forms/TMemo.h"
#include "forms/TPanel.h"

#include <QPointer>

// The update-all window: selects every row through its stored fields, then runs the stored
// update over the whole table under the same one-row rule.
class Tn_Update : public TForm {
    Q_OBJECT
    Q_PROPERTY(TIntegerField* Query1ssz MEMBER Query1ssz)
    Q_PROPERTY(TStringField* Query1city MEMBER Query1city)
    Q_PROPERTY(TIntegerField* Query1temp_lo MEMBER Query1temp_lo)
    Q_PROPERTY(TIntegerField* Query1temp_hi MEMBER Query1temp_hi)
    Q_PROPERTY(TDateField* Query1datum MEMBER Query1datum)
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TQuery* Query1 MEMBER Query1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TUpdateSQL* UpdateSQL1 MEMBER UpdateSQL1)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TMemo* Memo2 MEMBER Memo2)
    Q_PROPERTY(TButton* Button2 MEMBER Button2)

public:
    explicit Tn_Update(QObject* AOwner);

    TIntegerField* Query1ssz = nullptr;
    TStringField* Query1city = nullptr;
    TIntegerField* Query1temp_lo = nullptr;
    TIntegerField* Query1temp_hi = nullptr;
    TDateField* Query1datum = nullptr;
    TPanel* Panel1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TQuery* Query1 = nullptr;
    TButton* Button1 = nullptr;
    TUpdateSQL* UpdateSQL1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TButton* Button2 = nullptr;

    Q_INVOKABLE void Button1Click(QObject* Sender);
    Q_INVOKABLE void Button2Click(QObject* Sender);
};

// The unit-level variable: the window while it exists, empty once it is destroyed.
extern QPointer<Tn_Update> n_Update;
