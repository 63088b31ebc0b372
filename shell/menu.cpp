/*
 * Implements the main window, whose four menu handlers work alike: create a window owned by this
 * one, show it modally, then release it. The database is opened in FormCreate and closed in
 * FormDestroy, around the commands.
 */
#include "menu.h"

#include "windows/U_update.h"
#include "windows/u_list.h"
#include "windows/u_nupdate.h"
#include "windows/u_std1r.h"

TMenuMain* MenuMain = nullptr;

TMenuMain::TMenuMain(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/shell/menu.form"));
}

void TMenuMain::Lista1Click(QObject* /*Sender*/)
{
    List = new TList(this);
    List->ShowModal();
    // Reached only after ShowModal returns, when the modal loop is over.
    List->Release();
}

void TMenuMain::StdmanipulationClick(QObject* /*Sender*/)
{
    SDT1R_M = new TSDT1R_M(this);
    SDT1R_M->ShowModal();
    SDT1R_M->Release();
}

void TMenuMain::Mindenadattrlse1Click(QObject* /*Sender*/)
{
    DATAUpdate = new TDATAUpdate(this);
    DATAUpdate->ShowModal();
    DATAUpdate->Release();
}

void TMenuMain::FormCreate(QObject* /*Sender*/)
{
    Test_database->Open();
}

void TMenuMain::FormDestroy(QObject* /*Sender*/)
{
    Test_database->Close();
}

void TMenuMain::Tbszrsrrls1Click(QObject* /*Sender*/)
{
    n_Update = new Tn_Update(this);
    n_Update->ShowModal();
    n_Update->Release();
}
