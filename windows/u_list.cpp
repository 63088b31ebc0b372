#include "u_list.h"

TList* List = nullptr;

TList::TList(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/windows/u_list.form"));
}
