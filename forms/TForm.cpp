#include "TForm.h"

#include "EInvalidOperation.h"
#include "TApplication.h"
#include "TFormReader.h"
#include "TMenuBar.h"
#include "WindowFrame.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <functional>

TForm::TForm(QObject* AOwner)
    : TControl(qobject_cast<QWidget*>(AOwner), Qt::Window), m_owner(AOwner)
{
    SetOpaque(true);
    ApplyWindowFlags();
}

TForm::~TForm()
{
    m_destroying = true;
    // Windows this one owns go first, each through its own destruction steps.
    QList<QPointer<TForm>> owned;
    for (QObject* child : children())
        if (auto* form = qobject_cast<TForm*>(child))
            owned.append(form);
    for (const QPointer<TForm>& form : owned)
        if (form)
            form->Free();
    // The menu items go with the other children: the bar must not place them anew on a
    // window that is half gone.
    if (m_menu)
        disconnect(m_menu, nullptr, this, nullptr);
    delete m_menuBar;
    m_menuBar = nullptr;
    if (Application)
        Application->FormDestroyed(this);
}

void TForm::Load(const QString& descriptionPath)
{
    TFormReader reader(this, descriptionPath);
    reader.Read();
    // The last step of construction in either create order.
    DoCreate();
}

void TForm::DoCreate()
{
    if (!m_onCreate)
        return;
    if (Application)
        Application->Protect([this] { m_onCreate(this); });
    else
        m_onCreate(this);
}

void TForm::BeforeDestruction()
{
    if (m_destroying)
        return;
    m_destroying = true;
    hide();
    if (m_onDestroy) {
        if (Application)
            Application->Protect([this] { m_onDestroy(this); });
        else
            m_onDestroy(this);
    }
}

void TForm::Free()
{
    BeforeDestruction();
    delete this;
}

void TForm::Release()
{
    deleteLater();
}

bool TForm::event(QEvent* e)
{
    // A released window: its destruction steps run before the object goes.
    if (e->type() == QEvent::DeferredDelete)
        BeforeDestruction();
    return TControl::event(e);
}

void TForm::closeEvent(QCloseEvent* e)
{
    if (m_modalLoop) {
        SetModalResult(Forms::mrCancel);
        e->ignore();
        return;
    }
    if (Application && Application->MainForm() == this) {
        // Closing the main window ends the run; it stays visible until destroyed.
        Application->Terminate();
        e->ignore();
        return;
    }
    e->accept();
}

// Whether Qt places the window by its frame: before the native window exists (pos() is
// where the frame goes), or once the platform has told Qt the frame.
bool TForm::QtKnowsFrame() const
{
    return !testAttribute(Qt::WA_WState_Created) || !windowHandle() || !windowHandle()->frameMargins().isNull();
}

QRect TForm::BoundsRect() const
{
    if (QtKnowsFrame())
        return QRect(pos(), size().grownBy(m_frame));
    // Created, not yet framed: geometry() is the client area, the frame around it.
    return geometry().marginsAdded(m_frame);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    const QSize client = QSize(width, height).shrunkBy(m_frame).expandedTo(QSize(0, 0));
    if (QtKnowsFrame()) {
        move(left, top);
        resize(client);
        return;
    }
    // The client area inside the frame, so that the manager puts the frame at left, top.
    setGeometry(QRect(QPoint(left + m_frame.left(), top + m_frame.top()), client));
}

// The desktop's frame is another than the one counted with: the outer frame keeps its
// place and size (`outer`), the client area takes what the frame leaves.
void TForm::TakeFrame(const QMargins& frame, const QRect& outer)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    SetBounds(outer.x(), outer.y(), outer.width(), outer.height());
}

// The bar's height at the window's width: taller when its items wrap.
int TForm::MenuBarHeight() const
{
    return m_menuBar ? m_menuBar->heightForWidth(width()) : 0;
}

QRect TForm::ClientRect() const
{
    QRect r = rect();
    r.setTop(MenuBarHeight());
    return r;
}

void TForm::SetClientWidth(int width)
{
    resize(std::max(0, width), height());
}

void TForm::SetClientHeight(int height)
{
    resize(width(), std::max(0, height) + MenuBarHeight());
}

void TForm::resizeEvent(QResizeEvent* e)
{
    // Before the controls realign: a narrower window may wrap the bar onto more rows.
    PlaceMenuBar();
    TControl::resizeEvent(e);
}

void TForm::PlaceMenuBar()
{
    // Like the frame, the menu bar takes its room from the outer size, not from the
    // stored placement: the client area below it shrinks.
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), MenuBarHeight());
}

void TForm::SetActiveControl(TControl* control)
{
    m_activeControl = control;
    if (control && isVisible())
        control->SetFocus();
}

void TForm::SetBorderIcons(Forms::TBorderIcons icons)
{
    m_borderIcons = icons;
    ApplyWindowFlags();
}

void TForm::SetBorderStyle(Forms::TBorderStyle style)
{
    m_borderStyle = style;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    switch (m_borderStyle) {
    case Forms::bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case Forms::bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_borderIcons & Forms::biSystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
    case Forms::bsToolWindow:
    case Forms::bsSizeToolWin:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_borderIcons & Forms::biSystemMenu)
            flags |= Qt::WindowCloseButtonHint;
        break;
    default:
        flags |= Qt::WindowTitleHint;
        if (m_borderIcons & Forms::biSystemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (m_borderIcons & Forms::biMinimize)
                flags |= Qt::WindowMinimizeButtonHint;
            if (m_borderIcons & Forms::biMaximize && m_borderStyle == Forms::bsSizeable)
                flags |= Qt::WindowMaximizeButtonHint;
        }
        break;
    }
    const bool visible = isVisible();
    setWindowFlags(flags);
    if (visible)
        show();
}

void TForm::SetMenu(TMainMenu* menu)
{
    if (m_menu)
        disconnect(m_menu, nullptr, this, nullptr);
    m_menu = menu;
    if (menu)
        connect(menu, &TMainMenu::changed, this, &TForm::RebuildMenuBar);
    RebuildMenuBar();
}

void TForm::RebuildMenuBar()
{
    if (!m_menu) {
        delete m_menuBar;
        m_menuBar = nullptr;
        Realign();
        return;
    }
    if (!m_menuBar) {
        m_menuBar = new TMenuBar(this);
        // A caption, a shown or hidden item: the bar may need another number of rows.
        connect(m_menuBar, &TMenuBar::layoutChanged, this, [this] {
            PlaceMenuBar();
            Realign();
        });
        m_menuBar->show();
    }
    const QSignalBlocker quiet(m_menuBar);
    for (QAction* action : m_menuBar->actions())
        m_menuBar->removeAction(action);
    for (TMenuItem* item : m_menu->ItemList())
        m_menuBar->addAction(item->Action());
    PlaceMenuBar();
    Realign();
}

Forms::TWindowState TForm::WindowState() const
{
    if (!isVisible())
        return m_windowState;
    if (isMinimized())
        return Forms::wsMinimized;
    if (isMaximized())
        return Forms::wsMaximized;
    return Forms::wsNormal;
}

void TForm::SetWindowState(Forms::TWindowState state)
{
    m_windowState = state;
    if (!isVisible())
        return;
    switch (state) {
    case Forms::wsMinimized: showMinimized(); break;
    case Forms::wsMaximized: showMaximized(); break;
    default: showNormal(); break;
    }
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (result != 0 && m_modalLoop)
        m_modalLoop->exit(0);
}

void TForm::CaptionChanged()
{
    setWindowTitle(Caption());
}

void TForm::ColorChanged()
{
    update();
}

void TForm::SetVisible(bool visible)
{
    if (visible)
        Show();
    else
        hide();
}

void TForm::setVisible(bool visible)
{
    const bool sizeable = m_borderStyle == Forms::bsSizeable || m_borderStyle == Forms::bsSizeToolWin;
    const bool firstShow = visible && !isVisible() && !m_positioned;
    QRect outer;
    if (firstShow) {
        // The frame the window manager will draw, asked for before the window is shown.
        TakeFrame(WindowFrame::Extents(this), BoundsRect());
        ApplyPosition();
        m_positioned = true;
        outer = BoundsRect();
    }
    if (visible && !sizeable)
        setFixedSize(size());
    TControl::setVisible(visible);
    // A manager that tells its frame only once it has framed the window, or draws another
    // than it said: the outer frame is put right at once.
    if (firstShow && windowState() == Qt::WindowNoState) {
        const QMargins shown = WindowFrame::ShownExtents(this);
        if (!shown.isNull() && shown != m_frame) {
            if (!sizeable) {
                setMinimumSize(0, 0);
                setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            TakeFrame(shown, outer);
            if (!sizeable)
                setFixedSize(size());
        }
    }
}

void TForm::ApplyPosition()
{
    const QRect outer = BoundsRect();
    QRect area;
    switch (m_position) {
    case Forms::poScreenCenter:
    case Forms::poDesktopCenter: {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (m_position == Forms::poScreenCenter)
            if (QWidget* active = QApplication::activeWindow())
                if (active->screen())
                    screen = active->screen();
        if (screen)
            area = screen->geometry();
        break;
    }
    case Forms::poMainFormCenter:
        if (Application && Application->MainForm() && Application->MainForm() != this)
            area = Application->MainForm()->BoundsRect();
        break;
    case Forms::poOwnerFormCenter:
        if (auto* owner = qobject_cast<TForm*>(m_owner.data()))
            area = owner->BoundsRect();
        break;
    default:
        return;
    }
    if (area.isNull())
        return;
    // Whole halves, the remainder dropped, never above or left of the area.
    const int left = std::max(0, (area.width() - outer.width()) / 2);
    const int top = std::max(0, (area.height() - outer.height()) / 2);
    SetBounds(area.x() + left, area.y() + top, outer.width(), outer.height());
}

void TForm::Show()
{
    switch (m_windowState) {
    case Forms::wsMinimized: showMinimized(); break;
    case Forms::wsMaximized: showMaximized(); break;
    default: show(); break;
    }
    raise();
    if (m_windowState != Forms::wsMinimized)
        activateWindow();
}

void TForm::showEvent(QShowEvent* e)
{
    TControl::showEvent(e);
    if (m_activeControl)
        m_activeControl->SetFocus();
}

int TForm::ShowModal()
{
    if (isVisible() || !isEnabled() || m_modalLoop)
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    QPointer<QWidget> previous = QApplication::activeWindow();
    m_modalResult = Forms::mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    Show();
    if (Application && Application->Terminated())
        m_modalResult = Forms::mrCancel;
    else
        loop.exec(QEventLoop::DialogExec);
    // The loop ends with a modal result, or because the application is terminating.
    if (m_modalResult == Forms::mrNone)
        m_modalResult = Forms::mrCancel;
    m_modalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    if (previous && previous->isVisible())
        previous->activateWindow();
    return m_modalResult;
}

int TForm::ScreenTextHeight() const
{
    return QFontMetrics(Font()->ToQFont()).height();
}

void TForm::ScaleToScreen()
{
    if (!m_scaled || m_textHeight <= 0)
        return;
    const int screen = ScreenTextHeight();
    if (screen <= 0 || screen == m_textHeight)
        return;
    ChangeScale(screen, m_textHeight);
    m_textHeight = screen;
}

void TForm::ChangeScale(int m, int d)
{
    if (m == d || d == 0)
        return;
    const int clientWidth = ClientWidth(), clientHeight = ClientHeight();
    TControl::ChangeScale(m, d);
    SetClientWidth(int(qint64(clientWidth) * m / d));
    SetClientHeight(int(qint64(clientHeight) * m / d));
}

void TForm::Loaded()
{
    TControl::Loaded();
    BuildTabOrder();
    if (m_activeControl)
        m_activeControl->SetFocus();
}

void TForm::BuildTabOrder()
{
    QList<QWidget*> chain;
    std::function<void(TControl*)> walk = [&](TControl* container) {
        QList<TControl*> controls;
        for (QObject* child : container->children())
            if (auto* c = qobject_cast<TControl*>(child); c && !c->isWindow())
                controls.append(c);
        std::stable_sort(controls.begin(), controls.end(), [](TControl* a, TControl* b) {
            const int ta = a->TabOrder() < 0 ? INT_MAX : a->TabOrder();
            const int tb = b->TabOrder() < 0 ? INT_MAX : b->TabOrder();
            return ta < tb;
        });
        for (TControl* c : controls) {
            if (QWidget* w = c->FocusWidget())
                chain.append(w);
            walk(c);
        }
    };
    walk(this);
    // Qt leaves widgets that take no focus out of setTabOrder; such a control (a panel)
    // still holds its place in the chain, so that Tab from it when it is the active
    // control goes on from there.
    QList<QWidget*> noFocus;
    for (QWidget* w : std::as_const(chain))
        if (w->focusPolicy() == Qt::NoFocus) {
            noFocus.append(w);
            w->setFocusPolicy(Qt::ClickFocus);
        }
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    for (QWidget* w : std::as_const(noFocus))
        w->setFocusPolicy(Qt::NoFocus);
}
