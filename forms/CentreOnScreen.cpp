#include "CentreOnScreen.h"

#include "WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

// After mapping, the frame is looked at again this often, for this long (ms).
constexpr int kLookEvery = 50;
constexpr qint64 kLookFor = 2000;

} // namespace

CentreOnScreen::CentreOnScreen(QWidget* dialog) : QObject(dialog), m_dialog(dialog)
{
    dialog->installEventFilter(this);
}

bool CentreOnScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_dialog)
        return false;
    if (event->type() == QEvent::Show) {
        // Before the window is mapped: the frame the manager will draw.
        m_frame = WindowFrame::Extents(m_dialog);
        place(m_frame);
    } else if (event->type() == QEvent::ShowToParent) {
        // Mapped: the frame drawn, and the size the dialog gave itself while being shown.
        const QMargins shown = WindowFrame::ShownExtents(m_dialog);
        if (shown != m_frame || m_dialog->geometry() != m_placed) {
            m_frame = shown;
            place(m_frame);
        }
        m_mapped.start();
        QTimer::singleShot(kLookEvery, this, &CentreOnScreen::lookAgain);
    }
    return false;
}

void CentreOnScreen::lookAgain()
{
    if (!m_dialog->isVisible())
        return;
    const QMargins shown = WindowFrame::ShownExtents(m_dialog);
    if (shown != m_frame || m_dialog->size() != m_placed.size()) {
        m_frame = shown;
        place(m_frame);
    }
    if (m_mapped.elapsed() < kLookFor)
        QTimer::singleShot(kLookEvery, this, &CentreOnScreen::lookAgain);
}

void CentreOnScreen::place(const QMargins& frame)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = m_dialog->size().grownBy(frame);
    // Whole halves, the remainder dropped, never above or left of the screen.
    const QPoint corner(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                        area.y() + std::max(0, (area.height() - outer.height()) / 2));
    // The client area inside the frame: the manager puts its frame around it.
    m_placed = QRect(corner + QPoint(frame.left(), frame.top()), m_dialog->size());
    m_dialog->setGeometry(m_placed);
}
