#include "TComponent.h"

TComponent::TComponent(QObject* AOwner)
    : QObject(AOwner)
{
}

void TComponent::BeginLoading()
{
    m_loading = true;
}

void TComponent::Loaded()
{
    m_loading = false;
}
