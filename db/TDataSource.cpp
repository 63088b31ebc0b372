/*
 * Stands between one data set and its controls: the data set's signals are passed straight on,
 * while calls such as Edit go to it directly. Data set and links are registered by pointer, so the
 * destructor undoes both registrations.
 */
#include "TDataSource.h"

#include "TDataLink.h"

TDataSource::TDataSource(QObject* AOwner)
    : TComponent(AOwner)
{
}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->RemoveDataSource(this);
    // Cleared directly, not through RemoveLink, which would change the list during the loop.
    for (TDataLink* link : std::as_const(m_links))
        link->m_dataSource = nullptr;
    m_links.clear();
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet) {
        m_dataSet->RemoveDataSource(this);
        // Also drops the destroyed handler, so the old data set's later end is not announced as a
        // replacement.
        disconnect(m_dataSet, nullptr, this, nullptr);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->AddDataSource(this);
        // Relayed signal to signal: the controls listen to the data source only.
        connect(m_dataSet, &TDataSet::stateChanged, this, &TDataSource::stateChanged);
        connect(m_dataSet, &TDataSet::activeChanged, this, &TDataSource::activeChanged);
        connect(m_dataSet, &TDataSet::dataSetChanged, this, &TDataSource::dataSetChanged);
        connect(m_dataSet, &TDataSet::recordChanged, this, &TDataSource::recordChanged);
        connect(m_dataSet, &TDataSet::dataSetScrolled, this, &TDataSource::dataSetScrolled);
        connect(m_dataSet, &TDataSet::rowsInserted, this, &TDataSource::rowsInserted);
        connect(m_dataSet, &TDataSet::rowsRemoved, this, &TDataSource::rowsRemoved);
        connect(m_dataSet, &TDataSet::layoutChanged, this, &TDataSource::layoutChanged);
        connect(m_dataSet, &TDataSet::dataSetFailed, this, &TDataSource::dataSetFailed);
        // A data set destroyed without closing first still leaves the controls empty.
        connect(m_dataSet, &QObject::destroyed, this, [this] { emit dataSetReplaced(); });
    }
    // Comes last, so a listener calling DataSet() gets the new one, its relays already connected.
    emit dataSetReplaced();
}

DB::TDataSetState TDataSource::State() const
{
    return m_dataSet ? m_dataSet->State() : DB::dsInactive;
}

bool TDataSource::Edit()
{
    if (!m_dataSet || !m_dataSet->Active())
        return false;
    if (m_dataSet->State() == DB::dsBrowse && m_autoEdit && m_dataSet->CanModify())
        m_dataSet->Edit();
    // The state is read again because Edit on an empty result starts a new row (dsInsert). A row
    // already pending gives true even with AutoEdit off.
    return m_dataSet->State() == DB::dsEdit || m_dataSet->State() == DB::dsInsert;
}

void TDataSource::AddLink(TDataLink* link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void TDataSource::RemoveLink(TDataLink* link)
{
    m_links.removeAll(link);
}
