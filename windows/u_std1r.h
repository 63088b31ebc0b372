#pragma once

#include "db/TDataSource.h"
#include "db/TQuery.h"
#include "forms/TDBGrid.h"
#include "forms/TDBNavigator.h"
#include "forms/TForm.h"
#include "forms/TPanel.h"

#include <QPointer>

// The record maintenance window: a navigator over a live query; every posted row and
// every confirmed deletion goes to the table at once.
class TSDT1R_M : public TForm {
    Q_OBJECT
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(TDBNavigator* DBNavigator MEMBER DBNavigator)
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TPanel* Panel2 MEMBER Panel2)
    Q_PROPERTY(TQuery* Query1 MEMBER Query1)

public:
    explicit TSDT1R_M(QObject* AOwner);

    TDBGrid* DBGrid1 = nullptr;
    TDBNavigator* DBNavigator = nullptr;
    TPanel* Panel1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TPanel* Panel2 = nullptr;
    TQuery* Query1 = nullptr;

    Q_INVOKABLE void FormCreate(QObject* Sender);
};

// The unit-level variable: the window while it exists, empty once it is destroyed.
extern QPointer<TSDT1R_M> SDT1R_M;
