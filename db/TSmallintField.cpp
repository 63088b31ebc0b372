/*
 * Constructs the 16-bit integer field by passing its owner to TIntegerField.
 */
#include "TSmallintField.h"

TSmallintField::TSmallintField(QObject* AOwner)
    : TIntegerField(AOwner)
{
}
