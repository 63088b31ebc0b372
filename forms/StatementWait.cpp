#include "StatementWait.h"

#include "TApplication.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

// Events through which input, or code that input would run, reaches a window.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

StatementWait::StatementWait() = default;

StatementWait::~StatementWait()
{
    delete m_box;
}

void StatementWait::waitStarted()
{
    m_waiting = true;
    m_cancel = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

bool StatementWait::stillWaiting(std::chrono::milliseconds elapsed, const engine::WaitReport* report)
{
    if (elapsed.count() >= BoxAfterMs && !m_box)
        showBox();
    if (m_box)
        m_text->setText(Text(report));
    // Only the box's own events and the window system's run; the rest waits (see eventFilter).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (Application && Application->Terminated())
        m_cancel = true;   // the session ends: the statement goes first
    return m_cancel;
}

void StatementWait::waitFinished() noexcept
{
    if (!m_waiting)
        return;
    // Input that came in during the wait is taken now and dropped with the rest.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(this);
    if (m_box) {
        m_box->hide();
        m_box->deleteLater();
        m_box = nullptr;
    }
    QApplication::restoreOverrideCursor();
    m_waiting = false;
}

QString StatementWait::Text(const engine::WaitReport* report)
{
    QString text = QStringLiteral("The database server has not answered yet.");
    if (report && report->lockWait) {
        text += report->holderPid
                    ? QStringLiteral("\nThe statement waits for a lock held by another session "
                                     "(process %1), which runs: %2")
                          .arg(report->holderPid)
                          .arg(report->holderQuery.simplified().left(200))
                    : QStringLiteral("\nThe statement waits for a lock held by another session.");
    }
    return text + QStringLiteral("\n\nCancel stops the statement.");
}

void StatementWait::showBox()
{
    auto* box = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    box->setObjectName(QStringLiteral("StatementWait"));
    box->setWindowTitle(Application ? Application->Title() : QCoreApplication::applicationName());
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(box);
    m_text = new QLabel(box);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(320);
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, box);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    // Cancel, Esc and the close box all reject.
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    connect(box, &QDialog::rejected, this, [this] { m_cancel = true; });
    m_box = box;
    // Still busy, but the box takes clicks.
    QApplication::changeOverrideCursor(Qt::BusyCursor);
    box->show();
    box->raise();
    box->activateWindow();
}

bool StatementWait::belongsToBox(QObject* object) const
{
    if (!m_box)
        return false;
    for (QObject* o = object; o; o = o->parent()) {
        if (o == m_box)
            return true;
    }
    if (auto* window = qobject_cast<QWindow*>(object))
        return window == m_box->windowHandle();
    return false;
}

bool StatementWait::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_waiting || belongsToBox(watched))
        return false;
    const QEvent::Type type = event->type();
    if (watched->isWidgetType() || watched->isWindowType()) {
        // Input for any other window is dropped. Timers and queued calls of other widgets
        // would run their code in the middle of the step that waits: a widget's timer fires
        // again once the wait is over; a queued call is dropped.
        if (isInput(type) || type == QEvent::Timer || type == QEvent::MetaCall)
            return true;
    }
    return false;
}
