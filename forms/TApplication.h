#pragma once

#include "TForm.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <exception>
#include <new>
#include <utility>

class Exception;
class QSocketNotifier;
class StatementWait;

// The application object: title, main window, message loop, pop-up hints and the error
// trap. Created first thing in main; `Application` points at it for its lifetime.
// Destroying it ends the run: the windows it owns are destroyed (in reverse order of
// creation) and the data-access layer closes its connections. The end of the user's
// session (the session manager's request to die, SIGTERM, SIGHUP) terminates the
// application the same way, even while a modal window is open or a statement waits.
class TApplication : public QApplication {
    Q_OBJECT

public:
    static constexpr int DefaultHintPause = 500;
    static constexpr int DefaultHintHidePause = 2500;

    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The data-access layer's start-up step; installs the login dialog.
    void Initialize();

    // Builds a window of class T owned by the application. The variable refers to the new
    // window before its constructor runs; the first window so created is the main window.
    // When construction fails the variable is cleared and the error passed on.
    template <class T>
    void CreateForm(T*& reference);

    // Shows the main window and runs the message loop until Terminate; then returns.
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // The end of the user's session: terminates at once, cancelling a statement that waits,
    // and shows no error box on the way out.
    void EndSession();

    TForm* MainForm() const { return m_mainForm; }
    QString Title() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }

    // The long hint of what the mouse or the menu highlight is on.
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show) { m_showHint = show; }
    int HintPause() const { return DefaultHintPause; }
    int HintHidePause() const { return DefaultHintHidePause; }

    // The error trap. Every call from Qt into handlers goes through Protect: an error
    // ends the call and is shown in the error box (EAbort: nothing); the loop goes on.
    template <class F>
    bool Protect(F&& call) noexcept
    {
        try {
            std::forward<F>(call)();
            return true;
        } catch (...) {
            HandleException(std::current_exception());
            return false;
        }
    }
    void HandleException(std::exception_ptr error) noexcept;
    // The error box: modal, the title as caption, the message with its full stop.
    void ShowErrorBox(const QString& message);

    // "pgteszt" from ".../pgteszt", "Pgteszt" from ".../PGTESZT.bin": the file name up to
    // its first ".", its first character as it is and every one after it in lower case.
    static QString TitleFromFileName(const QString& path);
    // The error box's text: a "." added when the last character's code is above ".".
    static QString ErrorBoxText(const QString& message);
    // The text of the last-resort report of a failed start-up.
    static QString StartupFailureText(const QString& className, const QString& module,
                                      quintptr address, const QString& message);
    // Reports an error that escaped the program body ("Application Error") and returns
    // the exit code 1.
    static int ReportStartupFailure(std::exception_ptr error) noexcept;

    // The state the platform asks the main window to start in (normal where it tells none).
    static Forms::TWindowState StartupShowState();
    // The show-window values of a program's start-up information that start it otherwise
    // than normal.
    static constexpr int ShowMaximized = 3;
    static constexpr int ShowMinNoActive = 7;
    // The main window's start state for a show-window value: maximised for ShowMaximized,
    // minimised (the application on its task-bar button) for ShowMinNoActive, normal at its
    // stored place and size for any other.
    static Forms::TWindowState StartStateOf(int showWindowValue);

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

signals:
    void hintChanged(const QString& hint);

private:
    friend class TForm;
    void AddForm(TForm* form);
    void FormDestroyed(TForm* form);
    void DestroyForms();

    void WatchSessionEnd();

    QString m_title;
    QString m_hint;
    QSocketNotifier* m_sessionEnd = nullptr;
    StatementWait* m_statementWait = nullptr;
    bool m_showHint = true;
    bool m_terminated = false;
    bool m_sessionEnding = false;
    TForm* m_mainForm = nullptr;
    QList<QPointer<TForm>> m_forms;
};

extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& reference)
{
    // The variable must name the window while its constructor runs (handlers of the
    // window may use it), so the memory is taken first and the object built in place.
    void* memory = ::operator new(sizeof(T));
    reference = static_cast<T*>(memory);
    T* form = nullptr;
    try {
        form = new (memory) T(this);
    } catch (...) {
        reference = nullptr;
        ::operator delete(memory);
        throw;
    }
    AddForm(form);
}
