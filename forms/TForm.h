#pragma once

#include "TControl.h"
#include "TMainMenu.h"

#include <QPointer>

class QEventLoop;
class TMenuBar;

// A window built from its stored description. A window class derives from TForm,
// publishes one member per component (Q_PROPERTY(TQuery* Query1 MEMBER Query1)) and one
// Q_INVOKABLE handler per event (void Button1Click(QObject* Sender)), and its constructor
// ends with Load(":/path/unit.form"): the reader creates the components, sets their
// settings, fills the members, binds the handlers, gives the loaded notifications and
// then runs OnCreate. An error while loading destroys the half-built window and passes on.
//
// Placement is the outer frame: Left, Top, Width x Height are the window with the frame
// the desktop draws around it (WindowFrame: the window manager's own, known before the
// window is first shown where the manager tells it; none without a window manager), and
// the client area is what the frame leaves (the menu bar takes the top of it, one row or
// more as its items wrap at the window's width).
class TForm : public TControl {
    Q_OBJECT
    Q_PROPERTY(TControl* ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(Forms::TBorderIcons BorderIcons READ BorderIcons WRITE SetBorderIcons)
    Q_PROPERTY(Forms::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(TMainMenu* Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE SetOldCreateOrder)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)
    Q_PROPERTY(bool Scaled READ Scaled WRITE SetScaled)
    Q_PROPERTY(Forms::TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(Forms::TWindowState WindowState READ WindowState WRITE SetWindowState)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(TNotifyEvent OnCreate READ OnCreate WRITE SetOnCreate)
    Q_PROPERTY(TNotifyEvent OnDestroy READ OnDestroy WRITE SetOnDestroy)

public:
    // The owner destroys the window: a window owner makes it a child window of that one;
    // the application (or nothing) makes it a top-level window.
    explicit TForm(QObject* AOwner);
    ~TForm() override;

    QObject* Owner() const { return m_owner; }

    // The outer frame: the window's place and its size with the frame.
    QRect BoundsRect() const override;
    // The frame the placement counts with: the desktop's, once asked for on the first show.
    QMargins Frame() const { return m_frame; }
    void SetBounds(int left, int top, int width, int height) override;
    QRect ClientRect() const override;
    int ClientWidth() const { return width(); }
    void SetClientWidth(int width);
    int ClientHeight() const { return ClientRect().height(); }
    void SetClientHeight(int height);

    TControl* ActiveControl() const { return m_activeControl; }
    void SetActiveControl(TControl* control);
    Forms::TBorderIcons BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(Forms::TBorderIcons icons);
    Forms::TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(Forms::TBorderStyle style);
    TMainMenu* Menu() const { return m_menu; }
    void SetMenu(TMainMenu* menu);
    TMenuBar* MenuBar() const { return m_menuBar; }
    bool OldCreateOrder() const { return m_oldCreateOrder; }
    void SetOldCreateOrder(bool old) { m_oldCreateOrder = old; }
    int PixelsPerInch() const { return m_pixelsPerInch; }
    void SetPixelsPerInch(int ppi) { m_pixelsPerInch = ppi; }
    int TextHeight() const { return m_textHeight; }
    void SetTextHeight(int height) { m_textHeight = height; }
    bool Scaled() const { return m_scaled; }
    void SetScaled(bool scaled) { m_scaled = scaled; }
    Forms::TPosition Position() const { return m_position; }
    void SetPosition(Forms::TPosition position) { m_position = position; }
    Forms::TWindowState WindowState() const;
    void SetWindowState(Forms::TWindowState state);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);
    TNotifyEvent OnCreate() const { return m_onCreate; }
    void SetOnCreate(const TNotifyEvent& handler) { m_onCreate = handler; }
    TNotifyEvent OnDestroy() const { return m_onDestroy; }
    void SetOnDestroy(const TNotifyEvent& handler) { m_onDestroy = handler; }

    bool Visible() const override { return isVisible(); }
    void SetVisible(bool visible) override;
    void setVisible(bool visible) override;

    void Show();
    void Hide() { hide(); }
    // A close request: hides the window; ends a modal display with mrCancel; for the
    // main window, terminates the application.
    void Close() { close(); }
    // Shows the window modally: every other window blocked, a nested loop until the modal
    // result is set (mrCancel when the application terminates meanwhile); then hidden,
    // the others usable and the window active before active again.
    int ShowModal();
    bool IsModal() const { return m_modalLoop != nullptr; }
    // Destroys the window once control is back in the loop (after the handler returns).
    void Release();
    // Destroys the window now: hidden, OnDestroy, then its components and itself.
    void Free();

    // Scales placement and fonts when the screen text height of the window's font
    // differs from the stored TextHeight.
    void ScaleToScreen();
    // The screen height of a line of text in the window's font.
    int ScreenTextHeight() const;
    void ChangeScale(int m, int d) override;

    void Loaded() override;

protected:
    // Reads the stored description (a resource or file path) into the window; the last
    // step of a window class's constructor.
    void Load(const QString& descriptionPath);

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void CaptionChanged() override;
    void ColorChanged() override;

private:
    void DoCreate();
    void BeforeDestruction();
    void ApplyWindowFlags();
    void ApplyPosition();
    void TakeFrame(const QMargins& frame, const QRect& outer);
    bool QtKnowsFrame() const;
    void RebuildMenuBar();
    void PlaceMenuBar();
    int MenuBarHeight() const;
    void BuildTabOrder();

    QPointer<QObject> m_owner;
    QPointer<TControl> m_activeControl;
    Forms::TBorderIcons m_borderIcons = Forms::biSystemMenu | Forms::biMinimize | Forms::biMaximize;
    Forms::TBorderStyle m_borderStyle = Forms::bsSizeable;
    QPointer<TMainMenu> m_menu;
    TMenuBar* m_menuBar = nullptr;
    bool m_oldCreateOrder = false;
    int m_pixelsPerInch = 96;
    int m_textHeight = 0;
    bool m_scaled = true;
    Forms::TPosition m_position = Forms::poDesigned;
    Forms::TWindowState m_windowState = Forms::wsNormal;
    bool m_positioned = false;
    QMargins m_frame;
    int m_modalResult = 0;
    QEventLoop* m_modalLoop = nullptr;
    bool m_destroying = false;
    TNotifyEvent m_onCreate;
    TNotifyEvent m_onDestroy;
};
