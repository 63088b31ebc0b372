/*
 * Hands the owner to QObject as parent, which then deletes the component.
 */
#include "TComponent.h"

TComponent::TComponent(QObject* AOwner)
    : QObject(AOwner)
{
}
