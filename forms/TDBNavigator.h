#pragma once

#include "TControl.h"
#include "db/TDataSource.h"

#include <QPointer>
#include <QToolButton>

class TDataSet;

// A row of ten buttons that move through a data source's data set and change it: First,
// Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh. Each button is enabled
// exactly while its operation makes sense for the data set's state; a click calls the data
// set's operation directly (the data source's AutoEdit does not matter), through the error
// trap. Delete asks for confirmation first while ConfirmDelete is on. The buttons never
// take the keyboard focus.
class TDBNavigator : public TControl {
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TButtonSet VisibleButtons READ VisibleButtons WRITE SetVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete)

public:
    enum TNavigateBtn {
        nbFirst = 0x1,
        nbPrior = 0x2,
        nbNext = 0x4,
        nbLast = 0x8,
        nbInsert = 0x10,
        nbDelete = 0x20,
        nbEdit = 0x40,
        nbPost = 0x80,
        nbCancel = 0x100,
        nbRefresh = 0x200,
    };
    Q_DECLARE_FLAGS(TButtonSet, TNavigateBtn)
    Q_FLAG(TButtonSet)

    static constexpr int ButtonCount = 10;
    static constexpr TButtonSet AllButtons = TButtonSet(0x3FF);

    Q_INVOKABLE explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    TDataSource* DataSource() const { return m_source; }
    void SetDataSource(TDataSource* source);
    TButtonSet VisibleButtons() const { return m_visible; }
    void SetVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool on) { m_confirmDelete = on; }

    // The button of a kind, by its bit; and by its place (0 = First ... 9 = Refresh).
    QToolButton* Button(TNavigateBtn button) const;
    QToolButton* ButtonAt(int index) const { return m_buttons[index]; }
    static TNavigateBtn ButtonKind(int index) { return TNavigateBtn(1 << index); }
    static int ButtonIndex(TNavigateBtn button);
    static QString HintText(TNavigateBtn button);

    // Does what a click on the button does.
    void BtnClick(TNavigateBtn button);
    // Enables each button by the data set's state.
    void UpdateButtons();
    // Whether the buttons have the raised 3D look (Ctl3D, or the parent's with ParentCtl3D).
    bool Effective3D() const;

    void SetBounds(int left, int top, int width, int height) override;
    void Loaded() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDataSet* ActiveDataSet() const;
    void LayoutButtons();

    QPointer<TDataSource> m_source;
    QToolButton* m_buttons[ButtonCount];
    TButtonSet m_visible = AllButtons;
    bool m_confirmDelete = true;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBNavigator::TButtonSet)
