/*
 * Opens the query, then lets the update be applied once, as neither handler enables Button1 again.
 */
#include "u_nupdate.h"

QPointer<Tn_Update> n_Update;

Tn_Update::Tn_Update(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/windows/u_nupdate.form"));
}

void Tn_Update::Button1Click(QObject* /*Sender*/)
{
    Query1->Open();
    Button2->SetEnabled(true);
    Button1->SetEnabled(false);
}

void Tn_Update::Button2Click(QObject* /*Sender*/)
{
    UpdateSQL1->Apply(DB::ukModify);
    // Reopening runs the select again, to read the rows as updated.
    Query1->Close();
    Query1->Open();
    Button2->SetEnabled(false);
}
