#include "TApplication.h"

#include "ApplicationStyle.h"
#include "ErrorLog.h"
#include "StatementWait.h"
#include "TFont.h"
#include "TLoginDialog.h"
#include "db/EAbort.h"
#include "db/Exception.h"
#include "db/LoginPrompt.h"
#include "db/TSession.h"
#include "engine/Engine.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

TApplication* Application = nullptr;

namespace {

// A box's caption and text on one line (line breaks written as "\n").
QString boxLine(const QString& caption, const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("error box \"%1\": %2").arg(caption, line);
}

// For tests, scripted runs and support: the box into the errors' logging category.
void logBox(const QString& caption, const QString& text)
{
    qCDebug(lcErrors).noquote() << boxLine(caption, text);
}

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// The end of the session arrives as a signal; the handler only wakes the event loop.
int sessionEndPipe[2] = {-1, -1};

void onSessionEnd(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(sessionEndPipe[0], &byte, 1);
}

// An exit while the application object still exists (the platform's answer to a display
// that went away, for one) would run static destructors under windows whose display is
// gone. The links to the server are closed instead, and the process ends at once.
void exitDuringRun(int status, void*)
{
    if (!Application)
        return;
    engine::Engine::abandonConnections();
    std::fflush(nullptr);
    ::_exit(status);
}

// The program has no command line: Qt is given the program's name alone, so that none of
// its own options (-qwindowtitle, -reverse, -style, -platform...) changes anything. Qt keeps
// the count and the list for the application's lifetime.
char* programName[2] = {nullptr, nullptr};
int programNameCount = 0;

int& programNameOnly(int argc, char** argv)
{
    programName[0] = argc > 0 && argv ? argv[0] : nullptr;
    programNameCount = programName[0] ? 1 : 0;
    return programNameCount;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(programNameOnly(argc, argv), programName)
{
    Application = this;
    m_title = TitleFromFileName(applicationFilePath());
    setQuitOnLastWindowClosed(false);   // closing the main window terminates; nothing else does
    setStyle(new ApplicationStyle);
    // The class library's default font: the design face's stand-in at 11 pixels.
    setFont(TFont().ToQFont());
    // The program's main icon, where the executable carries one.
    const QString icon = QStringLiteral(":/MAINICON.xpm");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
    WatchSessionEnd();
}

void TApplication::WatchSessionEnd()
{
    if (sessionEndPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sessionEndPipe) != 0)
        return;
    m_sessionEnd = new QSocketNotifier(sessionEndPipe[1], QSocketNotifier::Read, this);
    connect(m_sessionEnd, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(sessionEndPipe[1], &byte, 1);
        EndSession();
    });
    struct sigaction action {};
    action.sa_handler = onSessionEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

TApplication::~TApplication()
{
    if (m_sessionEnd) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        delete m_sessionEnd;
        ::close(sessionEndPipe[0]);
        ::close(sessionEndPipe[1]);
        sessionEndPipe[0] = sessionEndPipe[1] = -1;
    }
    DestroyForms();
    // The data-access layer's exit step: every connection closed, the engine shut down.
    Session().Close();
    TSession::SetBusyHandler({});
    engine::WaitObserver::install(nullptr);
    delete m_statementWait;
    Application = nullptr;
}

void TApplication::Initialize()
{
    // The data-access layer's start-up: its login dialog and the hourglass while the
    // engine starts.
    LoginPrompt::install(&TLoginDialog::Execute);
    // A statement that does not answer at once: the wait cursor, the box with Cancel.
    if (!m_statementWait) {
        m_statementWait = new StatementWait;
        engine::WaitObserver::install(m_statementWait);
    }
    TSession::SetBusyHandler([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TApplication::Run()
{
    if (!m_mainForm || m_terminated)
        return;
    switch (StartupShowState()) {
    case Forms::wsMaximized:
        m_mainForm->SetWindowState(Forms::wsMaximized);
        break;
    case Forms::wsMinimized:
        m_mainForm->SetWindowState(Forms::wsMinimized);
        break;
    default:
        break;
    }
    m_mainForm->Show();
    // Registered last, so that it runs before the destructors of everything made so far.
    static const bool exitWatched = ::on_exit(exitDuringRun, nullptr) == 0;
    (void)exitWatched;
    if (!m_terminated)
        exec();
}

void TApplication::Terminate()
{
    m_terminated = true;
    // Ends the running loops; a modal window's loop returns mrCancel.
    if (QThread::currentThread()->loopLevel() > 0)
        exit(0);
}

void TApplication::EndSession()
{
    m_sessionEnding = true;
    Terminate();
}

void TApplication::SetHint(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    emit hintChanged(hint);
}

void TApplication::AddForm(TForm* form)
{
    m_forms.append(form);
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::FormDestroyed(TForm* form)
{
    if (form == m_mainForm) {
        m_mainForm = nullptr;
        Terminate();
    }
}

void TApplication::DestroyForms()
{
    while (!m_forms.isEmpty()) {
        QPointer<TForm> form = m_forms.takeLast();
        if (form)
            form->Free();
    }
}

void TApplication::HandleException(std::exception_ptr error) noexcept
{
    // The session is ending (and cancelled what was running): nothing is shown.
    if (m_sessionEnding)
        return;
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            // the silent abort
        } catch (const Exception& e) {
            ShowErrorBox(e.Message());
        } catch (const std::bad_alloc&) {
            ShowErrorBox(QStringLiteral("Out of memory"));
        } catch (const std::exception& e) {
            ShowErrorBox(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            ShowErrorBox(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Showing the box failed: nothing more can be done here.
    }
}

void TApplication::ShowErrorBox(const QString& message)
{
    const QString text = ErrorBoxText(message);
    logBox(m_title, text);
    QPointer<QWidget> previous = activeWindow();
    QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previous && previous->isVisible())
        previous->activateWindow();
}

QString TApplication::TitleFromFileName(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // The first character stays as it is.
    return name.left(1) + name.mid(1).toLower();
}

QString TApplication::ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString TApplication::StartupFailureText(const QString& className, const QString& module,
                                         quintptr address, const QString& message)
{
    const QString at = QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    const QString stop = !message.isEmpty() && !message.endsWith(QLatin1Char('.'))
        ? QStringLiteral(".") : QString();
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4%5")
        .arg(className, module, at, message, stop);
}

__attribute__((noinline)) int TApplication::ReportStartupFailure(std::exception_ptr error) noexcept
{
    try {
        // A code address in the program body that caught the error, relative to the
        // executable's load address so that it is the same on every run.
        void* caller = __builtin_return_address(0);
        quintptr address = reinterpret_cast<quintptr>(caller);
        Dl_info info{};
        if (dladdr(caller, &info) && info.dli_fbase)
            address -= reinterpret_cast<quintptr>(info.dli_fbase);

        QString className = QStringLiteral("Exception");
        QString message;
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            className = QString::fromLatin1(e.ClassName());
            message = e.Message();
        } catch (const std::exception& e) {
            className = demangled(typeid(e).name());
            message = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        const QString caption = QStringLiteral("Application Error");
        const QString text = StartupFailureText(className, QFileInfo(executablePath()).fileName(),
                                                address, message);
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // No screen to show it on: the report goes to stderr, its only way out.
            std::fprintf(stderr, "%s\n", boxLine(caption, text).toUtf8().constData());
            std::fflush(stderr);
        } else {
            logBox(caption, text);
            QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            box.setWindowModality(Qt::ApplicationModal);
            box.exec();
        }
    } catch (...) {
    }
    return 1;
}

Forms::TWindowState TApplication::StartupShowState()
{
#ifdef Q_OS_WIN
    STARTUPINFOW info{};
    info.cb = sizeof(info);
    GetStartupInfoW(&info);
    if (info.dwFlags & STARTF_USESHOWWINDOW)
        return StartStateOf(info.wShowWindow);
#endif
    // X11 and Wayland hand a starting program no show state: the window starts normal.
    return Forms::wsNormal;
}

Forms::TWindowState TApplication::StartStateOf(int showWindowValue)
{
    switch (showWindowValue) {
    case ShowMaximized:
        return Forms::wsMaximized;
    case ShowMinNoActive:
        return Forms::wsMinimized;
    default:
        return Forms::wsNormal;
    }
}

bool TApplication::event(QEvent* event)
{
    // The platform's request to quit (the session manager's "die" at the end of the
    // desktop session): the same shutdown as a signal, without asking each window to
    // close first, so a modal test window and its pending row go as on a normal close.
    if (event->type() == QEvent::Quit) {
        EndSession();
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // The last resort: nothing may leave a handler into Qt's event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}
