/*
 * Keeps a link registered with one data source at a time and finds the data set through it.
 */
#include "TDataLink.h"

#include "TDataSet.h"
#include "TDataSource.h"

TDataLink::~TDataLink()
{
    SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == m_dataSource)
        return;
    // Leaves the old source before joining the new, so both never list this link.
    if (m_dataSource)
        m_dataSource->RemoveLink(this);
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->AddLink(this);
}

TDataSet* TDataLink::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    TDataSet* ds = DataSet();
    return ds && ds->Active();
}
