/*
 * Opens the query on the first button's click and applies the update on the second's, after which
 * both buttons stay disabled.
 */
#include "U_update.h"

QPointer<TDATAUpdate> DATAUpdate;

TDATAUpdate::TDATAUpdate(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/windows/U_update.form"));
}

void TDATAUpdate::BitBtn1Click(QObject* /*Sender*/)
{
    UpdateQuery->Open();
    BitBtn1->SetEnabled(false);
    Button1->SetEnabled(true);
}

void TDATAUpdate::Button1Click(QObject* /*Sender*/)
{
    UpdateSQL1->Apply(DB::ukModify);
    UpdateQuery->Close();
    UpdateQuery->Open();
    Button1->SetEnabled(false);
}
