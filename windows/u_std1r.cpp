/*
 * Loads the window from its form resource and opens its query in FormCreate.
 */
#include "u_std1r.h"

QPointer<TSDT1R_M> SDT1R_M;

TSDT1R_M::TSDT1R_M(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/windows/u_std1r.form"));
}

void TSDT1R_M::FormCreate(QObject* /*Sender*/)
{
    Query1->Open();
}
