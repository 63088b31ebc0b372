/*
 * Asks the delete question in a nested event loop and reports whether OK was clicked.
 */
#include "ConfirmDelete.h"

#include "CentreOnScreen.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

bool ConfirmDelete()
{
    // Guarded, since the window can be destroyed while exec() runs its event loop.
    QPointer<QWidget> previous = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"));
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Made before exec(), so that it sees the box's Show event; the box owns it.
    new CentreOnScreen(&box);
    box.exec();
    const bool confirmed = box.clickedButton() == ok;
    if (previous && previous->isVisible())
        previous->activateWindow();
    return confirmed;
}
