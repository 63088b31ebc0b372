/*
 * Fills TClassRegistry with the component classes that window descriptions may name, one template
 * registration per class. FormParser keeps a class name as plain text and checks only its form, so
 * whether a class is known is not settled while parsing. A new component class needs both its
 * include and its own line in the function below.
 */
#include "TClassRegistry.h"

#include "TBitBtn.h"
#include "TButton.h"
#include "TDBGrid.h"
#include "TDBNavigator.h"
#include "TMainMenu.h"
#include "TMemo.h"
#include "TMenuItem.h"
#include "TPanel.h"

#include "db/TBCDField.h"
#include "db/TBooleanField.h"
#include "db/TBytesField.h"
#include "db/TDataSource.h"
#include "db/TDatabase.h"
#include "db/TDateField.h"
#include "db/TDateTimeField.h"
#include "db/TFloatField.h"
#include "db/TIntegerField.h"
#include "db/TLargeintField.h"
#include "db/TMemoField.h"
#include "db/TQuery.h"
#include "db/TSmallintField.h"
#include "db/TStringField.h"
#include "db/TTimeField.h"
#include "db/TUpdateSQL.h"

// Every class a window description of this program may name.
void RegisterStandardClasses()
{
    // Controls and menus.
    TClassRegistry::Register<TPanel>();
    TClassRegistry::Register<TButton>();
    TClassRegistry::Register<TBitBtn>();
    TClassRegistry::Register<TMemo>();
    TClassRegistry::Register<TMainMenu>();
    // A nested object states its own class name in the description, so menu items are registered
    // apart from the menu that holds them.
    TClassRegistry::Register<TMenuItem>();
    TClassRegistry::Register<TDBGrid>();
    TClassRegistry::Register<TDBNavigator>();

    // Data access.
    TClassRegistry::Register<TDatabase>();
    TClassRegistry::Register<TQuery>();
    TClassRegistry::Register<TDataSource>();
    TClassRegistry::Register<TUpdateSQL>();

    // Persistent fields.
    TClassRegistry::Register<TIntegerField>();
    // Persistent fields are registered by their concrete types, one line for each.
    TClassRegistry::Register<TSmallintField>();
    TClassRegistry::Register<TLargeintField>();
    TClassRegistry::Register<TStringField>();
    TClassRegistry::Register<TMemoField>();
    TClassRegistry::Register<TBooleanField>();
    TClassRegistry::Register<TFloatField>();
    TClassRegistry::Register<TBCDField>();
    TClassRegistry::Register<TDateField>();
    TClassRegistry::Register<TTimeField>();
    TClassRegistry::Register<TDateTimeField>();
    TClassRegistry::Register<TBytesField>();
}
