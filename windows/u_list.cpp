/*
 * Builds the list window from its form resource, with no handlers of its own.
 */
#include "u_list.h"

QPointer<TList> List;

TList::TList(QObject* AOwner)
    : TForm(AOwner)
{
    Load(QStringLiteral(":/windows/u_list.form"));
}
