#pragma once

#include "DB.h"
#include "TComponent.h"
#include "TDataSet.h"

#include <QList>
#include <QPointer>

class TDataLink;
class TField;

Q_MOC_INCLUDE("db/TField.h")

// Links one data set to the data-aware controls of a window. The controls listen to its
// signals (relayed from the data set) and register a TDataLink for the calls of a post.
class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool AutoEdit READ AutoEdit WRITE SetAutoEdit)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    Q_INVOKABLE explicit TDataSource(QObject* AOwner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);
    // Whether typing in a control may start an edit of the current row.
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool on) { m_autoEdit = on; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }
    DB::TDataSetState State() const;            // dsInactive without an open data set
    // Starts an edit of the current row when AutoEdit is on and the data set is browsing and
    // accepts changes; returns whether the row is now being edited or inserted.
    bool Edit();

    const QList<TDataLink*>& Links() const { return m_links; }

signals:
    void stateChanged();                        // the data set's state changed
    void activeChanged(bool active);            // opened or closed: fields and rows are new
    void dataSetChanged();                      // rows re-read: reset
    void recordChanged(TField* field);          // current record's values changed (nullptr: all)
    void dataSetScrolled();                     // the current row moved (or Bof/Eof changed)
    void rowsInserted(int first, int count);    // rows now held at [first, first+count)
    void rowsRemoved(int first, int count);     // rows [first, first+count) removed
    void layoutChanged();                       // the field list changed
    void dataSetFailed();                       // the data set has a failure to show (TakeFailure)
    void dataSetReplaced();                     // DataSet now names another data set (or none)

private:
    friend class TDataLink;
    friend class TDataSet;
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    QPointer<TDataSet> m_dataSet;
    bool m_autoEdit = true;
    bool m_enabled = true;
    QList<TDataLink*> m_links;
};
