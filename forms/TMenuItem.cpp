/*
 * Wraps a QAction that holds the enabled, visible and checked state, and routes its trigger
 * through Application->Protect to Click(). Child items lend their actions to one pop-up menu,
 * refilled whenever a child is added or destroyed.
 */
#include "TMenuItem.h"

#include "TApplication.h"

#include <QAction>
#include <QMenu>

TMenuItem::TMenuItem(QObject* owner) : QObject(owner), m_action(new QAction(this))
{
    connect(m_action, &QAction::triggered, this, [this] {
        if (Application)
            Application->Protect([this] { Click(); });
    });
    connect(m_action, &QAction::hovered, this, [this] {
        if (Application)
            Application->SetHint(TControl::GetLongHint(m_hint));
    });
}

TMenuItem::~TMenuItem()
{
    // The menu is created without a parent, so no parent deletes it.
    delete m_subMenu;
}

QString TMenuItem::EscapeCaption(const QString& caption)
{
    QString text = caption;
    // Qt takes a single ampersand as a mnemonic mark: "A & B" becomes "A && B" and shows as typed.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

void TMenuItem::SetCaption(const QString& caption)
{
    m_caption = caption;
    m_action->setSeparator(caption == QLatin1String("-"));
    m_action->setText(EscapeCaption(caption));
    emit changed();
}

bool TMenuItem::Enabled() const { return m_action->isEnabled(); }
void TMenuItem::SetEnabled(bool enabled) { m_action->setEnabled(enabled); }
bool TMenuItem::Visible() const { return m_action->isVisible(); }
void TMenuItem::SetVisible(bool visible) { m_action->setVisible(visible); }
bool TMenuItem::Checked() const { return m_action->isChecked(); }

void TMenuItem::SetChecked(bool checked)
{
    // Once checkable, the action stays so; unchecking a plain item leaves it plain.
    m_action->setCheckable(checked || m_action->isCheckable());
    m_action->setChecked(checked);
}

int TMenuItem::Count() const
{
    return int(m_items.size());
}

TMenuItem* TMenuItem::Items(int index) const
{
    return m_items.value(index);
}

void TMenuItem::Add(TMenuItem* item)
{
    if (!item)
        return;
    m_items.append(item);
    connect(item, &QObject::destroyed, this, [this] { RebuildSubMenu(); });
    RebuildSubMenu();
    emit changed();
}

void TMenuItem::AddChildComponent(QObject* child)
{
    Add(qobject_cast<TMenuItem*>(child));
}

void TMenuItem::RebuildSubMenu()
{
    m_items.removeAll(nullptr);
    if (m_items.isEmpty()) {
        // With no children left, choosing the item triggers its command instead of opening a
        // pop-up.
        m_action->setMenu(nullptr);
        return;
    }
    if (!m_subMenu)
        m_subMenu = new QMenu;
    // The children's actions belong to their items, so clearing removes them without deleting
    // them.
    m_subMenu->clear();
    for (TMenuItem* item : std::as_const(m_items))
        if (item)
            m_subMenu->addAction(item->Action());
    m_action->setMenu(m_subMenu);
}

void TMenuItem::Click()
{
    m_onClick(this);
}
