#pragma once

#include "db/TDataSource.h"
#include "db/TQuery.h"
#include "forms/TDBGrid.h"
#include "forms/TForm.h"

#include <QPointer>

// The list window: every row of teszt ordered by date, in a grid that refuses changes.
// Its query is stored active, so it is read while the window is constructed.
class TList : public TForm {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(TQuery* Query1 MEMBER Query1)
    Q_PROPERTY(TDBGrid* DBGrid1 MEMBER DBGrid1)

public:
    explicit TList(QObject* AOwner);

    TDataSource* DataSource1 = nullptr;
    TQuery* Query1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
};

// The unit-level variable: the window while it exists, empty once it is destroyed.
extern QPointer<TList> List;
