// Preloaded (LD_PRELOAD) into a Qt Widgets program to time its start-up from outside,
// the same way for pgteszt and for its peer: when the first dialog window has been painted,
// prints "probe shown_ns=<monotonic ns>" on standard output and ends the process at once.
// Optional PGTESZT_PROBE_TITLE: only a dialog with exactly this window title counts.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

class FirstDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && titleMatches(dialog)) {
                m_seen = true;
                // After the paint has been handled and flushed.
                QTimer::singleShot(0, [] {
                    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count();
                    std::printf("probe shown_ns=%lld\n", static_cast<long long>(now));
                    std::fflush(stdout);
                    _exit(0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool titleMatches(const QWidget* window)
    {
        const QByteArray wanted = qgetenv("PGTESZT_PROBE_TITLE");
        return wanted.isEmpty() || window->windowTitle() == QString::fromUtf8(wanted);
    }
    bool m_seen = false;
};

void installWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(new FirstDialogWatch(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatch)
