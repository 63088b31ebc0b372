/*
 * Moves through a data set and changes it from a row of tool buttons. Signals of the data source
 * and clicks lead to UpdateButtons(), which works out every enabled state afresh from what
 * ActiveDataSet() returns; without an open data set all buttons are off and BtnClick() does
 * nothing. A button's place i and the bit 1 << i of its kind stand for each other, so m_buttons,
 * the table of enabled states and the enum must keep one order. LayoutButtons() shares the width
 * equally among the visible buttons when the size or the visible set changes.
 */
#include "TDBNavigator.h"

#include "ConfirmDelete.h"
#include "DBControlTrap.h"
#include "NavigatorButton.h"
#include "db/TDataSet.h"
#include "db/TDataSource.h"

#include <QHelpEvent>
#include <QToolTip>
#include <bit>

TDBNavigator::TDBNavigator(QWidget* parent)
    : TControl(parent)
{
    // The buttons are made first: m_buttons holds no valid pointers until this loop has run, and
    // UpdateButtons() below uses every entry.
    for (int i = 0; i < ButtonCount; ++i) {
        auto* button = new NavigatorButton(this, i);
        // Sends the button's tool tip events to eventFilter(), which decides whether a hint shows.
        button->installEventFilter(this);
        // Captured by value below, as i moves on: place 5 gives 1 << 5 = 0x20, nbDelete.
        const TNavigateBtn kind = ButtonKind(i);
        connect(button, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
        m_buttons[i] = button;
    }
    // Not a tab stop, and a click on a button leaves the focus where it was.
    m_nonTabFocus = Qt::NoFocus;
    setFocusPolicy(Qt::NoFocus);
    SetTabStop(false);
    resize(240, 25);
    UpdateButtons();
}

TDBNavigator::~TDBNavigator()
{
    // m_source is null if the source was destroyed first. Cutting the connections here keeps a
    // late signal from running UpdateButtons() while the base classes are being torn down.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
}

void TDBNavigator::SetDataSource(TDataSource* source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    // Must be set before UpdateButtons() runs, which reads it through ActiveDataSet().
    m_source = source;
    if (source) {
        const auto update = [this] { UpdateButtons(); };
        connect(source, &TDataSource::stateChanged, this, update);
        connect(source, &TDataSource::activeChanged, this, update);
        connect(source, &TDataSource::dataSetChanged, this, update);
        connect(source, &TDataSource::recordChanged, this, update);
        connect(source, &TDataSource::dataSetScrolled, this, update);
        connect(source, &TDataSource::rowsInserted, this, update);
        connect(source, &TDataSource::rowsRemoved, this, update);
        connect(source, &TDataSource::layoutChanged, this, update);
        connect(source, &TDataSource::dataSetReplaced, this, update);
        // The QPointer m_source is already null when destroyed arrives, so this update turns every
        // button off.
        connect(source, &QObject::destroyed, this, update);
    }
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons)
{
    // Bits that have no button are dropped: 0x7FF becomes 0x3FF. An empty set hides all ten.
    m_visible = buttons & AllButtons;
    LayoutButtons();
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const
{
    const int index = ButtonIndex(button);
    return index >= 0 ? m_buttons[index] : nullptr;
}

int TDBNavigator::ButtonIndex(TNavigateBtn button)
{
    const unsigned bits = unsigned(button);
    // Exactly one bit, at most 0x200, names a button: 0x20 gives 5, while 0, 0x30 (two bits) and
    // 0x400 (past the last) give -1.
    if (bits == 0 || !std::has_single_bit(bits) || bits > unsigned(nbRefresh))
        return -1;
    return std::countr_zero(bits);
}

QString TDBNavigator::HintText(TNavigateBtn button)
{
    switch (button) {
    case nbFirst: return QStringLiteral("First record");
    case nbPrior: return QStringLiteral("Prior record");
    case nbNext: return QStringLiteral("Next record");
    case nbLast: return QStringLiteral("Last record");
    case nbInsert: return QStringLiteral("Insert record");
    case nbDelete: return QStringLiteral("Delete record");
    case nbEdit: return QStringLiteral("Edit record");
    case nbPost: return QStringLiteral("Post edit");
    case nbCancel: return QStringLiteral("Cancel edit");
    case nbRefresh: return QStringLiteral("Refresh data");
    }
    return QString();
}

TDataSet* TDBNavigator::ActiveDataSet() const
{
    TDataSet* ds = m_source ? m_source->DataSet() : nullptr;
    return ds && ds->Active() ? ds : nullptr;
}

void TDBNavigator::UpdateButtons()
{
    TDataSet* ds = ActiveDataSet();
    const bool active = ds != nullptr;
    // Each test on ds here and below comes after active or canModify, so a null ds is not
    // dereferenced.
    const bool canModify = active && ds->CanModify();
    const bool pending = active && (ds->State() == DB::dsEdit || ds->State() == DB::dsInsert);
    // Indexed by place, in the order of ButtonKind(). While a record of a modifiable data set is
    // edited or inserted, Edit is off and Post and Cancel are on; in one that cannot be modified,
    // just the four moves can be on.
    const bool enabled[ButtonCount] = {
        active && !ds->Bof(),                // First
        active && !ds->Bof(),                // Prior
        active && !ds->Eof(),                // Next
        active && !ds->Eof(),                // Last
        canModify,                           // Insert
        canModify && !ds->IsEmpty(),         // Delete
        canModify && !pending,               // Edit
        canModify && pending,                // Post
        canModify && pending,                // Cancel
        canModify,                           // Refresh
    };
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    TDataSet* ds = ActiveDataSet();
    if (!ds)
        return;   // a click acts only while the data set is open
    DBControlProtect([&] {
        switch (button) {
        case nbFirst: ds->First(); break;
        case nbPrior: ds->Prior(); break;
        case nbNext: ds->Next(); break;
        case nbLast: ds->Last(); break;
        case nbInsert: ds->Insert(); break;
        case nbDelete:
            // The :: picks the free function that asks the user; the member of the same name
            // returns the setting. The data set may be closed while the question is up, so
            // Active() is tested again before deleting.
            if (!m_confirmDelete || ::ConfirmDelete())
                if (ds->Active())
                    ds->Delete();
            break;
        case nbEdit: ds->Edit(); break;
        case nbPost: ds->Post(); break;
        case nbCancel: ds->Cancel(); break;
        case nbRefresh: ds->Refresh(); break;
        }
    });
    // Done here as well, so the buttons are right even if the operation made the source send no
    // signal.
    UpdateButtons();
}

bool TDBNavigator::Effective3D() const
{
    // The nearest control, from this one upwards, that does not follow its parent decides. If the
    // navigator follows a panel with its own Ctl3D off, the look is flat whatever the form has; if
    // the whole chain follows, it is 3D.
    const TControl* control = this;
    while (control) {
        if (!control->ParentCtl3D())
            return control->Ctl3D();
        control = control->ParentControl();
    }
    return true;
}

void TDBNavigator::LayoutButtons()
{
    int count = 0;
    for (int i = 0; i < ButtonCount; ++i)
        if (m_visible.testFlag(ButtonKind(i)))
            ++count;
    // Equal widths (240 / 10 = 24); what is left over stays at the right.
    const int width = count > 0 ? this->width() / count : 0;
    // x advances for shown buttons alone, so hidden ones leave no gap: seven shown in 240 pixels
    // are 34 wide, at 0, 34 and so on to 204, with 2 pixels left over.
    int x = 0;
    for (int i = 0; i < ButtonCount; ++i) {
        const bool shown = m_visible.testFlag(ButtonKind(i));
        m_buttons[i]->setVisible(shown);
        if (shown) {
            m_buttons[i]->setGeometry(x, 0, width, height());
            x += width;
        }
    }
}

void TDBNavigator::SetBounds(int left, int top, int width, int height)
{
    // The base goes first, because LayoutButtons() reads the new width() and height().
    TControl::SetBounds(left, top, width, height);
    LayoutButtons();   // at once, also while hidden
}

void TDBNavigator::resizeEvent(QResizeEvent* event)
{
    TControl::resizeEvent(event);
    LayoutButtons();
}

void TDBNavigator::showEvent(QShowEvent* event)
{
    TControl::showEvent(event);
    LayoutButtons();
    for (QToolButton* button : m_buttons)
        button->update();   // the 3D look may have changed while loading
}

void TDBNavigator::Loaded()
{
    TControl::Loaded();
    LayoutButtons();
    UpdateButtons();
}

bool TDBNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        for (int i = 0; i < ButtonCount; ++i) {
            if (watched != m_buttons[i])
                continue;
            // The hints show only while the navigator's hints are on.
            auto* help = static_cast<QHelpEvent*>(event);
            if (ShowHint() && Application && Application->ShowHint())
                QToolTip::showText(help->globalPos(), HintText(ButtonKind(i)), m_buttons[i], QRect(),
                                   Application->HintHidePause());
            else
                QToolTip::hideText();
            // The event ends here whether or not a hint was shown, so the button does not put up a
            // tool tip itself.
            return true;
        }
    }
    return TControl::eventFilter(watched, event);
}
