#pragma once

#include "TNotifyEvent.h"
#include "db/IComponentHolder.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

// One command of a menu. Its caption is shown exactly as stored (an "&" is a plain
// character, not an accelerator mark). Highlighting it makes its hint the application's
// current hint; choosing it runs OnClick inside the error trap.
class TMenuItem : public QObject, public IComponentHolder {
    Q_OBJECT
    Q_INTERFACES(IComponentHolder)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    explicit TMenuItem(QObject* owner = nullptr);
    ~TMenuItem() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint) { m_hint = hint; }
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    bool Checked() const;
    void SetChecked(bool checked);
    TNotifyEvent OnClick() const { return m_onClick; }
    void SetOnClick(const TNotifyEvent& handler) { m_onClick = handler; }

    // Sub-items, in order.
    int Count() const;
    TMenuItem* Items(int index) const;
    void Add(TMenuItem* item);
    // A nested item of the stored description.
    void AddChildComponent(QObject* child) override;

    // Runs OnClick; an error passes to the caller.
    void Click();

    // The action that stands for the item on a menu bar or menu.
    QAction* Action() const { return m_action; }

    // "&" doubled, so Qt shows the caption as stored.
    static QString EscapeCaption(const QString& caption);

signals:
    void changed();

private:
    void RebuildSubMenu();

    QString m_caption;
    QString m_hint;
    TNotifyEvent m_onClick;
    QAction* m_action;
    QMenu* m_subMenu = nullptr;
    QList<QPointer<TMenuItem>> m_items;
};
