#include "ConfirmDelete.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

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
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        box.move(area.x() + std::max(0, (area.width() - box.width()) / 2),
                 area.y() + std::max(0, (area.height() - box.height()) / 2));
    }
    box.exec();
    const bool confirmed = box.clickedButton() == ok;
    if (previous && previous->isVisible())
        previous->activateWindow();
    return confirmed;
}
