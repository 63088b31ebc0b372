#include "ConfirmDelete.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

// Centres a window on the screen once it has its final size, as it is shown.
class CentreOnScreen : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && e->type() == QEvent::Show)
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->geometry();
                const QSize outer = w->frameGeometry().size();
                w->move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                        area.y() + std::max(0, (area.height() - outer.height()) / 2));
            }
        return false;
    }
};

} // namespace

bool ConfirmDelete()
{
    QPointer<QWidget> previous = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    CentreOnScreen centre;
    box.installEventFilter(&centre);
    box.exec();
    const bool confirmed = box.clickedButton() == ok;
    if (previous && previous->isVisible())
        previous->activateWindow();
    return confirmed;
}
