#pragma once

class TDataSource;
class TDataSet;
class TField;

// A data-aware control's link to a data source. Controls subclass it and register it with
// SetDataSource(); notifications come as the data source's Qt signals, while the two calls
// that take part in posting a row come through these plain virtual functions (they may throw).
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource* source);   // registers with the source (nullptr: unlinks)
    TDataSet* DataSet() const;                  // the source's data set, or nullptr
    bool Active() const;                        // a data set is linked and open

    // Called by the data set at the start of Post: write the control's pending text into its
    // field (TField::SetText). Throwing stops the post; the row stays pending.
    virtual void UpdateData() {}
    // Called when a check fails on `field` (e.g. a required field is empty): show that field.
    virtual void FocusControl(TField* field) { (void)field; }

private:
    friend class TDataSource;
    TDataSource* m_dataSource = nullptr;
};
