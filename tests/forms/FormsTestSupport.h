#pragma once

// Shared pieces of the visual class library's tests: a window class whose description
// comes from a file, probe components that log what the reader does to them, and a
// watcher that acts on the next modal dialog (error box, login, confirmation).

#include "db/ICollection.h"
#include "db/IComponentHolder.h"
#include "db/TComponent.h"
#include "forms/TApplication.h"
#include "forms/TButton.h"
#include "forms/TFont.h"
#include "forms/TForm.h"
#include "forms/TMainMenu.h"
#include "forms/TMemo.h"
#include "forms/TPanel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

// The test program's main: the application object first, as in the real program.
#define PGTESZT_FORMS_TEST_MAIN(TestClass)                                      \
    int main(int argc, char** argv)                                             \
    {                                                                           \
        TApplication app(argc, argv);                                           \
        app.Initialize();                                                       \
        RegisterTestClasses();                                                  \
        TestClass test;                                                         \
        return QTest::qExec(&test, argc, argv);                                 \
    }

// Registers the probe classes with the class registry.
void RegisterTestClasses();

// What happened, in order: loaded notifications, create and destroy handlers, clicks.
QStringList& EventLog();

// A window whose description is read from `path`. Its handlers log and then run the
// test's hooks, which may throw.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TButton* Button2 MEMBER Button2)
    Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
    Q_PROPERTY(TPanel* Panel2 MEMBER Panel2)
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TMainMenu* MainMenu1 MEMBER MainMenu1)
    Q_PROPERTY(TMenuItem* Item1 MEMBER Item1)

public:
    TTestForm(QObject* owner, const QString& path);
    ~TTestForm() override;

    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TMemo* Memo1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* Item1 = nullptr;

    static int instances;
    // Hooks run by the handlers after they logged; empty means nothing more.
    static std::function<void(TTestForm*)> onCreate;
    static std::function<void(TTestForm*)> onDestroy;
    static std::function<void(TTestForm*, QObject*)> onClick;
    static void resetHooks();

    Q_INVOKABLE void Loaded() override;
    Q_INVOKABLE void FormCreate(QObject* Sender);
    Q_INVOKABLE void FormDestroy(QObject* Sender);
    Q_INVOKABLE void Button1Click(QObject* Sender);
    Q_INVOKABLE void Item1Click(QObject* Sender);

private:
    // Counts live windows; a member, so that it also counts down when the constructor fails.
    struct Counter {
        Counter() { ++instances; }
        ~Counter() { --instances; }
    } m_counter;

protected:
    // For classes that give their own constructor's path.
    struct Deferred {};
    TTestForm(QObject* owner, Deferred);
    void LoadFrom(const QString& path) { Load(path); }
};

// The application's main window in tests of CreateForm: reads `TMainTestForm::path`, and
// notes which window the variable named while its constructor ran.
class TMainTestForm : public TTestForm {
    Q_OBJECT

public:
    explicit TMainTestForm(QObject* owner);

    static QString path;
    static TMainTestForm** variable;      // the variable CreateForm fills
    static TMainTestForm* seenInConstructor;
};

class TProbeItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QVariant Value MEMBER Value)
    Q_PROPERTY(Forms::TAlign Align MEMBER Align)

public:
    using QObject::QObject;
    QString Name;
    QVariant Value;
    Forms::TAlign Align = Forms::alNone;
};

class TProbeItems : public QObject, public ICollection {
    Q_OBJECT
    Q_INTERFACES(ICollection)

public:
    using QObject::QObject;
    QObject* Add() override;
    QList<TProbeItem*> items;
    // "name=value;..." for comparisons.
    QString text() const;
};

// A non-visual component with a property of every kind a description can set.
class TProbe : public TComponent, public IComponentHolder {
    Q_OBJECT
    Q_INTERFACES(IComponentHolder)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Number MEMBER Number)
    Q_PROPERTY(int Color MEMBER Color)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(bool Flag MEMBER Flag)
    Q_PROPERTY(QStringList Lines MEMBER Lines)
    Q_PROPERTY(Forms::TAlign Align MEMBER Align)
    Q_PROPERTY(Forms::TFontStyles Styles MEMBER Styles)
    Q_PROPERTY(QVariant Value MEMBER Value)
    Q_PROPERTY(TFont* Font READ Font)
    Q_PROPERTY(TProbeItems* Items READ Items)
    Q_PROPERTY(TProbe* Link MEMBER Link)
    Q_PROPERTY(TControl* Control MEMBER Control)
    Q_PROPERTY(TNotifyEvent OnEvent MEMBER OnEvent)
    Q_PROPERTY(QString FailOnLoad MEMBER FailOnLoad)

public:
    Q_INVOKABLE explicit TProbe(QObject* owner = nullptr);
    ~TProbe() override;

    QString Text() const { return m_text; }
    void SetText(const QString& text);
    TFont* Font() const { return m_font; }
    TProbeItems* Items() const { return m_items; }

    int Number = 0;
    int Color = 0;
    double Ratio = 0;
    bool Flag = false;
    QStringList Lines;
    Forms::TAlign Align = Forms::alNone;
    Forms::TFontStyles Styles;
    QVariant Value;
    TProbe* Link = nullptr;
    TControl* Control = nullptr;
    TNotifyEvent OnEvent;
    QString FailOnLoad;
    bool textSetWhileLoading = false;
    QList<QPointer<QObject>> children;

    void AddChildComponent(QObject* child) override { children.append(child); }
    void Loaded() override;

    static int instances;

private:
    QString m_text;
    TFont* m_font;
    TProbeItems* m_items;
};

// A panel that logs its loaded notification.
class TProbePanel : public TPanel {
    Q_OBJECT

public:
    explicit TProbePanel(QWidget* parent = nullptr) : TPanel(parent) {}
    void Loaded() override;
};

// A left click in the middle of `widget` as the window system delivers it: through the
// window, so a window blocked by a modal one does not get it.
void ClickAsUser(QWidget* widget);

// Every stored window description of the program (the .form files of shell/ and windows/).
QStringList StoredForms();

// Writes window descriptions into a temporary folder.
class DescriptionFiles {
public:
    // The path of `name` holding `text`.
    QString write(const QString& text, const QString& name = QStringLiteral("probe.form"));

private:
    QTemporaryDir m_dir;
};

// Acts on the next modal widget that comes up (polling the event loop it runs in), once.
// Gives up after `patienceMs` (stretched by the tests' time scale) so that a missing dialog
// fails the test instead of hanging.
class ModalWatcher : public QObject {
    Q_OBJECT

public:
    explicit ModalWatcher(std::function<void(QWidget*)> action, int patienceMs = 20000);
    bool seen() const { return m_seen; }

private:
    void poll();

    std::function<void(QWidget*)> m_action;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_patienceMs;
    bool m_seen = false;
};

// What an error box showed.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    int icon = -1;
    QStringList buttons;
    bool applicationModal = false;
};

// Watches for the next QMessageBox, records it and dismisses it with its default button.
class BoxWatcher {
public:
    BoxWatcher();
    const BoxSeen& seen() const { return *m_seen; }

private:
    std::shared_ptr<BoxSeen> m_seen;
    std::unique_ptr<ModalWatcher> m_watcher;
};
